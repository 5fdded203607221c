#pragma once
// Where the launcher keeps its files in the library folder: the downloads folder with
// the partial files "{slug}-{buildId}.part", the staging folders ".{slug}.staging", the
// old builds set aside while a new one takes their place (".{slug}.old-{8 hex digits}")
// and one folder per game named by its slug.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace install {

std::filesystem::path downloads_dir(const std::filesystem::path& library);
std::filesystem::path partial_file(const std::filesystem::path& library, std::string_view slug,
                                   std::string_view build_id);
std::filesystem::path staging_dir(const std::filesystem::path& library, std::string_view slug);
std::filesystem::path game_dir(const std::filesystem::path& library, std::string_view slug);
// `token` is the 8 hex digits that keep one set-aside name apart from another.
std::filesystem::path set_aside_dir(const std::filesystem::path& library, std::string_view slug,
                                    std::string_view token);
// True when `name` is a set-aside folder's name of exactly this slug (not of a slug that
// merely begins like it).
bool is_set_aside_of(std::string_view name, std::string_view slug);
// The game folder's name in a set-aside folder's name; nothing for any other name.
std::optional<std::string_view> set_aside_owner(std::string_view name);

// The refusal text for a slug that cannot name a folder of its own in the library
// (empty, a leading dot, a '/' or a NUL byte); nothing when it can.
std::optional<std::string> slug_refusal(std::string_view slug);
// The same for a build id, which becomes part of a file name ('/' or a NUL byte).
std::optional<std::string> build_id_refusal(std::string_view build_id);

// The slug a partial file's name belongs to: the name ends with ".part" and its stem,
// split at every '-', has more than five pieces; the slug is the pieces before the last
// five (a build id has five groups). Nothing for any other name.
std::optional<std::string> partial_file_slug(std::string_view file_name);

// Deletes, as files, the slug's partial files in the downloads folder, except `keep`.
// Names are read with invalid UTF-8 replaced; every failure is ignored.
void remove_partial_files(const std::filesystem::path& downloads, std::string_view slug,
                          const std::filesystem::path& keep = {});

// Clears what an install of the slug that did not finish left in `library`: its staging
// folder and its partial files. Only for a slug no job runs for; failures are ignored.
void remove_unfinished(const std::filesystem::path& library, std::string_view slug);

}  // namespace install
