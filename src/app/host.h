#pragma once
// core::Host over the window shell: what commands and jobs ask of the windows.
#include "core/host.h"

namespace shell {
class Shell;
}

namespace app {

class ShellHost : public core::Host {
 public:
  explicit ShellHost(shell::Shell& shell) : m_shell(shell) {}

  void emit(std::string_view event, std::string payload_json) override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  std::expected<void, std::string> create_window(const core::WindowSpec& spec) override;
  void close_window(const std::string& label) override;
  void request_exit(int code) override;

 private:
  shell::Shell& m_shell;
};

}  // namespace app
