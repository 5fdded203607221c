#pragma once
// Window-state persistence: each window's size, position and flags, kept in a JSON file
// of the configuration folder, restored when the window is created and written when
// the program leaves its loop.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shell {

namespace state_flags {
inline constexpr unsigned size = 1, position = 2, maximized = 4, visible = 8, decorations = 16, fullscreen = 32;
inline constexpr unsigned all = 63;
}  // namespace state_flags

struct WindowStateOptions {
  unsigned flags = state_flags::all;
  std::string file_name = ".window-state.json";
  std::vector<std::string> excluded;  // labels never restored nor saved
};

struct WindowRecord {
  std::uint32_t width = 0, height = 0;
  std::int32_t x = 0, y = 0, prev_x = 0, prev_y = 0;
  bool maximized = false, visible = true, decorated = true, fullscreen = false;
};
using WindowRecords = std::map<std::string, WindowRecord>;

// XDG_CONFIG_HOME when absolute, else ".config" in the home folder; joined with the
// identifier. Empty when neither is known.
std::filesystem::path config_dir(const std::string& identifier);

// A missing, unreadable or malformed file is an empty set; a malformed record is left out.
WindowRecords read_window_records(const std::filesystem::path& file);
// The keys in their declared order; written to a temporary file, then renamed.
bool write_window_records(const std::filesystem::path& file, const WindowRecords& records);

}  // namespace shell
