#pragma once
// A value behind its own lock: held only for a read, a copy or a change.
#include <mutex>
#include <utility>

namespace core {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : m_value(std::move(value)) {}

  template <class F>
  decltype(auto) with(F&& fn) {
    std::lock_guard lock(m_mutex);
    return std::forward<F>(fn)(m_value);
  }
  template <class F>
  decltype(auto) with(F&& fn) const {
    std::lock_guard lock(m_mutex);
    return std::forward<F>(fn)(m_value);
  }
  T get() const {
    std::lock_guard lock(m_mutex);
    return m_value;
  }
  void set(T value) {
    std::lock_guard lock(m_mutex);
    m_value = std::move(value);
  }

 private:
  mutable std::mutex m_mutex;
  T m_value{};
};

}  // namespace core
