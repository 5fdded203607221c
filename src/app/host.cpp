/*
 * Forwards each core::Host request to the window shell it was built with. Opening a URL or a path
 * goes through the Shell's static functions, while events, windows and exit requests go to that
 * shell instance.
 */
#include "app/host.h"

#include "shell/shell.h"

namespace app {

void ShellHost::emit(std::string_view event, std::string payload_json) { m_shell.emit(event, std::move(payload_json)); }

std::expected<void, std::string> ShellHost::open_url(const std::string& url) { return shell::Shell::open_uri(url); }

std::expected<void, std::string> ShellHost::open_path(const std::filesystem::path& path) {
  return shell::Shell::open_path(path);
}

std::expected<void, std::string> ShellHost::create_window(const core::WindowSpec& spec) {
  return m_shell.create_window(spec);
}

void ShellHost::close_window(const std::string& label) { m_shell.close_window(label); }

void ShellHost::request_exit(int code) { m_shell.request_exit(code); }

}  // namespace app
