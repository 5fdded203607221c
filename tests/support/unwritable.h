#pragma once
// A folder where writes fail as they do on a user's machine: a small tmpfs that is full, or
// a read-only mount. Root ignores file modes, so only a mount makes a write fail for it;
// the mount lives in a private mount namespace of a child process that runs the current
// test once more.
#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

enum class Unwritable { full, read_only };
inline constexpr Unwritable k_unwritable_kinds[] = {Unwritable::full, Unwritable::read_only};
std::string to_string(Unwritable kind);
// What a write into such a folder fails with, as the system's error text.
std::string write_error_text(Unwritable kind);

// In the test's own process: nothing, after the test ran again in a child of its own for
// each kind (a failure there fails the test; no namespace to be had skips it). In that
// child: the kind to test. So a test begins with
//   auto kind = testing_support::unwritable_run(); if (!kind) return;
std::optional<Unwritable> unwritable_run();

// In the child: mounts a 64 KiB tmpfs on `dir` (full) or nothing yet (read-only); the
// test then fills the folder as it needs and calls seal(), which fills the tmpfs up or
// remounts `dir` read-only. Unmounted when it goes.
class UnwritableFolder {
 public:
  UnwritableFolder(std::filesystem::path dir, Unwritable kind);
  ~UnwritableFolder();
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  void seal();

 private:
  std::filesystem::path m_dir;
  Unwritable m_kind;
  bool m_mounted = false;
};

}  // namespace testing_support
