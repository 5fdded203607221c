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

// Takes the data folder (made 0700 when missing) for the caller, for as long as the
// answered descriptor stays open; it is not inherited by programs started later. While
// another process holds it, waits up to `bound` (calling `waiting` once, first): that is
// the time a quitting instance takes to let go. The error is the message to end the start
// with. A folder where the lock file cannot be made (read-only) answers no descriptor:
// nobody can write there either.
std::expected<core::UniqueFd, std::string> lock_data_folder(const std::filesystem::path& dir,
                                                            std::chrono::milliseconds bound,
                                                            const std::function<void()>& waiting = {});

}  // namespace store
