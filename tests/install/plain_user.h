#pragma once
// Root passes every permission check, so a read-only folder stops nothing it does. For
// the life of the guard the calling thread checks permissions as any other user would:
// it gives up the capabilities that override them (capabilities belong to a thread).
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace install_testing {

// Takes the override capabilities out of this thread's effective set, and out of its
// permitted set as well when `for_good` (threads started afterwards inherit that).
inline bool drop_permission_override(bool for_good) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
    if (for_good) data[cap / 32].permitted &= ~(1u << (cap % 32));
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

class AsPlainUser {
 public:
  AsPlainUser() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    m_saved_ok = ::syscall(SYS_capget, &header, m_saved) == 0;
    m_dropped = m_saved_ok && drop_permission_override(false);
  }
  ~AsPlainUser() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (m_saved_ok) ::syscall(SYS_capset, &header, m_saved);
  }
  AsPlainUser(const AsPlainUser&) = delete;
  AsPlainUser& operator=(const AsPlainUser&) = delete;

  bool dropped() const { return m_dropped; }

 private:
  __user_cap_data_struct m_saved[2]{};
  bool m_saved_ok = false;
  bool m_dropped = false;
};

}  // namespace install_testing
