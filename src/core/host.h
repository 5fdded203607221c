#pragma once
// What the program asks of the window shell, from any thread. The shell implements
// it; headless tests use a recording fake. Nothing here names GTK.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace core {

struct WindowSpec {
  std::string label;
  std::string url;  // address inside the app scheme, e.g. "index.html#/player?..."
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool decorations = true;
  bool centered = true;
  bool visible = true;
};

class Host {
 public:
  virtual ~Host() = default;

  // Delivers the event with its JSON payload to every page that listens.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  // The desktop's default handler for an address or a folder.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;

  // Creates a window (the label must be free) or closes one and waits until it is gone.
  virtual std::expected<void, std::string> create_window(const WindowSpec& spec) = 0;
  virtual void close_window(const std::string& label) = 0;

  // Ends the event loop through its normal exit handling.
  virtual void request_exit(int code) = 0;
};

}  // namespace core
