#pragma once
// Demo data for the stand-in platform: the launcher API a development session talks to.
//
// Game folders (given with --games, any number): each sub-folder is one game, named by its slug.
//
//   <games>/<slug>/manifest.json   the build manifest, as the platform sends it; gaps are filled in:
//                                  "url" missing: the folder's one build file; "url" without a
//                                  scheme: a file name in this folder, served at /files/<slug>/…;
//                                  "sizeBytes", "sha256" and "buildId" computed from that file;
//                                  "archive" from its extension; "gameId", "title", "version"
//                                  from the game's details
//   <games>/<slug>/game.json       optional: fields laid over the game's details (a game that is
//                                  not in the built-in catalogue is added with them)
//   <games>/<slug>/<files>         served with Range support at /files/<slug>/<name>
#include <filesystem>
#include <vector>

#include "platform/platform.h"

namespace devplatform {

struct Options {
  std::vector<std::filesystem::path> game_dirs;
  int polls_before_confirm = 2;  // token polls answered "authorization_pending" before the token
};

// Registers every route of the demo platform; its state lives as long as the platform's routes.
void install(testing_support::Platform& platform, Options options);

}  // namespace devplatform
