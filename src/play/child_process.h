#pragma once
// A game process: started with an explicit environment, waited for by its watcher.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace play {

struct Child {
  pid_t pid = -1;
};

struct ChildSpec {
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program's own name
  std::filesystem::path workdir;  // empty: the launcher's own
  // Set over the launcher's environment, in this order; an inherited variable of the same
  // name is replaced.
  std::vector<std::pair<std::string, std::string>> env;
};

// An ordinary child: own standard streams inherited and no other descriptor, same
// session and process group, default signal handling and an empty signal mask. The error is the system's text.
std::expected<Child, std::string> start_child(const ChildSpec& spec);

// Blocks until the child ends: its exit status, or nothing when a signal ended it or the
// wait failed.
std::optional<int> wait_child(Child child);

}  // namespace play
