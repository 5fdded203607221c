/*
 * Builds and queries the command allow lists. build_allow_lists grants each program command to
 * "main" and three of them also to "player". It grants the shell's core facility commands to both
 * windows, and a few window, dialog, opener, process and updater commands to "main". find returns
 * the first grant for a key whose window pattern matches and whose local_only flag fits.
 * glob_match and url_in_scope supply the "*" matching.
 */
#include "config/acl.h"

#include <algorithm>
#include <set>

namespace config {

const Grant* AllowLists::find(std::string_view key, std::string_view window, bool local) const {
  auto it = m_keys.find(key);
  if (it == m_keys.end()) return nullptr;
  // With local false, local_only grants are skipped. Grants are tried in the order they were
  // added, so the first match wins.
  for (const Grant& g : it->second)
    if ((local || !g.local_only) && glob_match(g.window, window)) return &g;
  return nullptr;
}

// Unlike find, this ignores local_only, so a key with only local grants is still listed. Keys come
// out sorted because the map is ordered.
std::vector<std::string> AllowLists::keys_for(std::string_view window) const {
  std::vector<std::string> keys;
  for (const auto& [key, grants] : m_keys)
    if (std::any_of(grants.begin(), grants.end(), [&](const Grant& g) { return glob_match(g.window, window); }))
      keys.push_back(key);
  return keys;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with one back-track point: linear enough for short patterns.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a star, the star swallows one more character and matching resumes just
      // after it.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_in_scope(const UrlScope& scope, std::string_view url) {
  auto matches = [&](const std::vector<std::string>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return glob_match(p, url); });
  };
  // An empty allow list matches nothing, so such a scope refuses every URL.
  return matches(scope.allow) && !matches(scope.deny);
}

const std::vector<std::string>& program_commands() {
  // A function-local static, built once on first use and shared by every caller.
  static const std::vector<std::string> names = {
      "api",      "app_quit",       "auth_logout",   "auth_poll",      "auth_start", "auth_status", "disk_usage",
      "install",  "install_cancel", "install_pause", "installed_list", "launch",     "open_folder", "open_player",
      "platform", "running",        "settings_get",  "settings_set",   "uninstall"};
  return names;
}

PermissionManifest app_manifest() {
  PermissionManifest m{"__app-acl__", {}};
  for (const std::string& name : program_commands()) {
    std::string dashed = name;
    // Dashes go only into the identifiers: "app_quit" yields "allow-app-quit" and "deny-app-quit",
    // while the command name stays "app_quit".
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    m.permissions.push_back({"allow-" + dashed, {name}, {}});
    m.permissions.push_back({"deny-" + dashed, {}, {name}});
  }
  return m;
}

namespace {

// The shell's default set of its core facilities, granted to both windows.
const std::vector<std::pair<std::string, std::vector<std::string>>>& core_set() {
  // Each pair is a facility and its commands; facility_key turns each pair into one allow-list
  // key.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> set = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                  "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                  "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                  "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                  "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                  "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                  "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  return set;
}

std::string facility_key(std::string_view facility, std::string_view command) {
  // ("window", "close") gives "plugin:window|close".
  return "plugin:" + std::string(facility) + "|" + std::string(command);
}

}  // namespace

AllowLists build_allow_lists() {
  AllowLists lists;
  // These three are the only program commands the "player" window may call.
  const std::set<std::string> both_windows = {"api", "platform", "auth_status"};
  for (const std::string& name : program_commands()) {
    lists.grant(name, {"main", true, {}});
    if (both_windows.count(name)) lists.grant(name, {"player", true, {}});
  }
  // The launcher's own window may act on the player window; the player only on itself.
  auto window_grant = [](std::string window) {
    // Only "main" gets other_windows, so Grant::reaches lets it name "player", while "player"
    // reaches only itself.
    bool others = window == "main";
    return Grant{std::move(window), true, {}, others};
  };
  // Window-facility commands get the reaching grant; every other core facility command gets a
  // plain local grant for the window.
  for (const char* window : {"main", "player"})
    for (const auto& [facility, commands] : core_set())
      for (const std::string& command : commands)
        lists.grant(facility_key(facility, command),
                    facility == "window" ? window_grant(window) : Grant{window, true, {}});

  for (const char* window : {"main", "player"}) {
    // These add grants beyond the core set. For is_fullscreen each window thus holds two grants
    // under one key, and find returns the first.
    lists.grant("plugin:window|close", window_grant(window));
    lists.grant("plugin:window|set_fullscreen", window_grant(window));
    // The fullscreen query comes a second time with the player bar's own grants.
    lists.grant("plugin:window|is_fullscreen", window_grant(window));
  }
  // These window operations are granted to "main" alone.
  for (const char* command : {"minimize", "toggle_maximize", "start_dragging", "hide", "show"})
    lists.grant(facility_key("window", command), window_grant("main"));
  lists.grant("plugin:dialog|open", {"main", true, {}});
  lists.grant("plugin:opener|open_url", {"main", true, {{"http://*", "https://*", "mailto:*", "tel:*"}, {}}});
  lists.grant("plugin:process|restart", {"main", true, {}});
  for (const char* command : {"check", "download", "install", "download_and_install"})
    lists.grant(facility_key("updater", command), {"main", true, {}});
  return lists;
}

std::string refused_text(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

}  // namespace config
