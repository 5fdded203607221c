#pragma once
// A reply that records its answer and lets a test wait for it.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/invocation.h"
#include "support/hang_guard.h"

namespace testing_support {

class RecordingReply : public core::Reply {
 public:
  struct Answer {
    bool ok;
    std::string text;  // JSON text when ok, else the error text
  };

  std::optional<Answer> wait(std::chrono::milliseconds timeout = k_hang_guard) {
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, timeout, [&] { return m_answer.has_value(); });
    return m_answer;
  }
  std::optional<Answer> now() {
    std::lock_guard lock(m_mutex);
    return m_answer;
  }

 protected:
  void deliver_ok(std::string json) override { set({true, std::move(json)}); }
  void deliver_err(std::string text) override { set({false, std::move(text)}); }

 private:
  void set(Answer a) {
    std::lock_guard lock(m_mutex);
    m_answer = std::move(a);
    m_cv.notify_all();
  }
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::optional<Answer> m_answer;
};

// Waits until the task that held the reply has let it go, and with it the command's
// invocation: after that the task touches neither the App nor the command table.
inline void wait_released(std::shared_ptr<RecordingReply>& reply) {
  std::weak_ptr<RecordingReply> held = reply;
  reply.reset();
  auto guard = std::chrono::steady_clock::now() + k_hang_guard;
  while (!held.expired() && std::chrono::steady_clock::now() < guard)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

inline core::Invocation invocation(std::string command, core::Json args, std::shared_ptr<RecordingReply> reply,
                                   std::string window = "main") {
  core::Invocation inv;
  inv.command = std::move(command);
  inv.args = std::move(args);
  inv.window = std::move(window);
  inv.reply = std::move(reply);
  return inv;
}

}  // namespace testing_support
