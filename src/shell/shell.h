#pragma once
// Our window shell over GTK 3 and WebKitGTK: windows with a web view, the app scheme
// serving the embedded files, the command channel with per-window allow-lists, events
// to every page and the facilities pages call. It knows nothing of the program it
// hosts; this header names no GTK type, so the program may include it.
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/context.h"
#include "core/host.h"
#include "core/invocation.h"
#include "shell/window_state.h"

namespace shell {

struct WindowEvent {
  enum class Kind { close_requested, destroyed, focused, unfocused };
  Kind kind;
  bool prevented = false;  // set by a close_requested handler to keep the window
};

// Program commands: false means the name is no command ("Command {} not found").
using CommandHandler = std::function<bool(core::Invocation)>;
// A facility's commands: inv.command holds the part after "|"; false = not found.
using FacilityHandler = std::function<bool(core::Invocation)>;
using SetupHook = std::function<std::expected<void, std::string>()>;
using WindowEventHook = std::function<void(const std::string& label, WindowEvent& event)>;

struct MenuItemSpec {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  int menu = -1;                    // from create_menu
  bool menu_on_left_click = false;  // the desktop's indicator opens it on any click anyway
  bool icon = true;                 // a copy of the default window icon, when there is one
};

// A click of a tray menu item, by the item's id.
using TrayMenuHook = std::function<void(const std::string& item_id)>;

// What a tray host reports of the icon itself. The desktop's app indicator reports no
// clicks at all; its menu is the only way in there.
struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  Kind kind = Kind::click;
  Button button = Button::left;
  bool released = false;  // for a click: the button went up
  std::string id;
  double x = 0, y = 0;
};
using TrayIconHook = std::function<void(const TrayIconEvent& event)>;

// The last tray host that showed one of the icons went away.
using TrayHostLostHook = std::function<void()>;

struct Options {
  bool automation = false;  // hand the web views to a WebDriver session (test builds only)
};

enum class BuildError { gtk_backend, other };

// For a start that ends before any window of its own: the message in a small dialog,
// where a display can be opened, returning once the user has dismissed it; without a
// display, at once.
void show_start_message(const std::string& title, const std::string& message);

class Shell {
 public:
  // Initialises GTK (a missing display is BuildError::gtk_backend) and the web context.
  static std::expected<std::unique_ptr<Shell>, std::pair<BuildError, std::string>> build(const config::Context& context,
                                                                                         Options options = {});
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Hooks, installed before run().
  void on_setup(SetupHook hook);
  void on_window_event(WindowEventHook hook);
  void on_command(CommandHandler handler);
  void add_facility(std::string name, FacilityHandler handler);
  void add_exit_handler(std::function<void()> handler);  // runs when the loop has ended
  // Runs once, on the main thread, as soon as the program has begun to end (an exit request,
  // or the last window gone), before the pages unload.
  void add_ending_handler(std::function<void()> handler);
  void on_tray_menu_event(TrayMenuHook hook);
  void on_tray_icon_event(TrayIconHook hook);
  void on_tray_host_lost(TrayHostLostHook hook);
  // Remembers the windows' states in the configuration folder (window_state.cpp).
  void keep_window_state(WindowStateOptions options);

  // Creates the configured windows, then runs the setup hook, then the loop. Answers the
  // loop's exit code, or the text of a failed window or setup hook.
  std::expected<int, std::string> run();

  // From any thread.
  void emit(std::string_view event, std::string payload_json);
  std::expected<void, std::string> create_window(const core::WindowSpec& spec);
  // A close request, as from the window manager: the page's unload handlers run, then the
  // window goes. Waits (bounded) until it is gone; from the main thread it cannot wait.
  void close_window(const std::string& label);
  void request_exit(int code);
  void post(std::function<void()> fn);  // runs fn on the main thread

  // The desktop's default handler for an address (GIO).
  static std::expected<void, std::string> open_uri(const std::string& uri);
  // The desktop's opener (xdg-open), started without waiting for it.
  static std::expected<void, std::string> open_path(const std::filesystem::path& path);

  // Main thread only: window operations by label; false when there is no such window.
  bool has_window(const std::string& label) const;
  bool show_window(const std::string& label);
  bool hide_window(const std::string& label);
  bool window_visible(const std::string& label) const;
  bool unminimize_window(const std::string& label);
  bool focus_window(const std::string& label);

  // Main thread. A menu is kept by the shell for the whole run; answers its handle.
  std::expected<int, std::string> create_menu(const std::vector<MenuItemSpec>& items);
  // The tray icon through the desktop's app-indicator library, loaded at run time; an
  // error when the library is missing or the icon cannot be built.
  std::expected<void, std::string> add_tray(const TraySpec& spec);
  // Whether a tray host shows one of the icons now: only then is a hidden window in reach.
  bool tray_shown() const;

  const config::Context& context() const;

  struct Impl;

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace shell
