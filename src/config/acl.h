#pragma once
// Which page may call which command. Keys: a program command by name ("api"), a
// facility command as "plugin:{facility}|{command}".
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace config {

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionManifest {
  std::string key;
  std::vector<Permission> permissions;
};

struct UrlScope {
  std::vector<std::string> allow;  // glob patterns over the whole URL
  std::vector<std::string> deny;
};

struct Grant {
  std::string window;      // pattern matched against the calling window's label
  bool local_only = true;  // only the pages served from the embedded files
  UrlScope scope;
  bool other_windows = false;  // a window operation may name a window other than the caller

  // Whether a call from `caller` may act on the window `target`.
  bool reaches(std::string_view caller, std::string_view target) const { return other_windows || caller == target; }
};

class AllowLists {
 public:
  void grant(std::string key, Grant g) { m_keys[std::move(key)].push_back(std::move(g)); }

  // The grant that lets the call pass, or nullptr: refused.
  const Grant* find(std::string_view key, std::string_view window, bool local) const;

  std::vector<std::string> keys_for(std::string_view window) const;
  const std::map<std::string, std::vector<Grant>, std::less<>>& entries() const { return m_keys; }

 private:
  std::map<std::string, std::vector<Grant>, std::less<>> m_keys;
};

// "*" matches any run of characters, everything else itself.
bool glob_match(std::string_view pattern, std::string_view text);

// The URL is inside the scope: one allow pattern matches it whole and no deny pattern does.
bool url_in_scope(const UrlScope& scope, std::string_view url);

// The program's own commands, in the order the manifest lists them.
const std::vector<std::string>& program_commands();

// "__app-acl__": allow-{name} and deny-{name} for each program command.
PermissionManifest app_manifest();

// The effective lists of the windows "main" and "player".
AllowLists build_allow_lists();

std::string refused_text(std::string_view key);  // "Command {} not allowed by ACL"

}  // namespace config
