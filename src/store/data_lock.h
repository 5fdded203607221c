#pragma once
// One process at a time owns a data folder: an advisory lock on its file "parlune.lock",
// held for as long as the process lives. Two processes that wrote the same files would
// each overwrite what the other saved.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "core/unique_fd.h"

namespace store {

struct DataLock {
  core::UniqueFd fd;  // holds the folder while it stays open; none when unprotected
  // Why the folder runs without its lock (read-only, or a file system without locks), for
  // the user to be told once; empty when the lock is held.
  std::string unprotected;
};

// Takes the data folder (made 0700 when missing) for the caller, for as long as the
// answered descriptor stays open; it is not inherited by programs started later. While
// another process holds it, waits up to `bound` (calling `waiting` once, first): that is
// the time a quitting instance takes to let go. The error is the message to end the start
// with: the folder is taken, or its lock file cannot be had for any reason but the two
// that leave nobody able to write there either.
std::expected<DataLock, std::string> lock_data_folder(const std::filesystem::path& dir, std::chrono::milliseconds bound,
                                                      const std::function<void()>& waiting = {});

}  // namespace store
