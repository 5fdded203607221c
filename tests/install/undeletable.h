#pragma once
// A file that cannot be deleted, also by root, for as long as the guard lives.
#include <filesystem>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/unique_fd.h"

namespace install_testing {

// Root: the file's immutable flag; others: its folder made read-only.
class Undeletable {
 public:
  explicit Undeletable(std::filesystem::path file) : m_file(std::move(file)) {
    if (::geteuid() == 0) {
      set_immutable(true);
    } else {
      namespace fs = std::filesystem;
      fs::permissions(m_file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    }
  }
  ~Undeletable() {
    if (::geteuid() == 0)
      set_immutable(false);
    else
      std::filesystem::permissions(m_file.parent_path(), std::filesystem::perms::owner_all);
  }

 private:
  void set_immutable(bool on) {
    core::UniqueFd fd(::open(m_file.c_str(), O_RDONLY));
    ASSERT_TRUE(fd);
    int flags = 0;
    ASSERT_EQ(::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags), 0);
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ASSERT_EQ(::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags), 0);
  }
  std::filesystem::path m_file;
};

}  // namespace install_testing
