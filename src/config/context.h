#pragma once
// The application context: the whole configuration, compiled into the program, built
// once at start-up and read-only afterwards.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/acl.h"
#include "config/embedded_file.h"

namespace config {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
};

struct Rgba {
  std::uint8_t r, g, b, a;
};

struct WindowConfig {
  std::string label;
  std::string url;  // inside the app scheme
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  bool decorations = true;
  std::optional<Rgba> background;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool create = true;  // the shell creates it when the loop starts
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // minisign public key file, base64
  std::string install_mode;
};

struct Icon {
  int width = 0;
  int height = 0;
  std::string_view rgba;  // width * height * 4 bytes
};

struct Context {
  Identity identity;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  std::string csp;
  std::string script_hash;  // a policy source the shell adds to script-src
  UpdaterSettings updater;
  std::optional<Icon> default_icon;
  std::span<const EmbeddedFile> files;
  PermissionManifest app_acl;
  AllowLists allow_lists;
};

// The policy of every page, with the player origin as the first frame source.
std::string content_security_policy(std::string_view player_origin);

// "https://host/" -> "https://host": the origin as a policy source.
std::string origin_of(std::string_view address);

Context build_context();

}  // namespace config
