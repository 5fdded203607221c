#pragma once
// One call of a command by a page, as the shell hands it over.
#include <atomic>
#include <memory>
#include <string>

#include "core/json.h"

namespace core {

// Answered exactly once, from any thread; later answers are dropped.
class Reply {
 public:
  virtual ~Reply() = default;
  void ok(std::string json_text) {
    if (!m_done.exchange(true)) deliver_ok(std::move(json_text));
  }
  void err(std::string text) {
    if (!m_done.exchange(true)) deliver_err(std::move(text));
  }
  bool answered() const { return m_done.load(); }

 protected:
  virtual void deliver_ok(std::string json_text) = 0;
  virtual void deliver_err(std::string text) = 0;

 private:
  std::atomic<bool> m_done{false};
};

struct Invocation {
  std::string command;
  core::Json args = core::Json::object();  // the argument object
  std::string window;                      // label of the calling window
  std::shared_ptr<Reply> reply;
};

}  // namespace core
