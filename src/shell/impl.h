#pragma once
// The shell's inside: the one place with GTK and WebKit types.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/navigation.h"
#include "shell/shell.h"

namespace shell {

inline constexpr const char* k_channel = "shell";
inline constexpr const char* k_bridge_world = "shell-bridge";

struct Window {
  Shell::Impl* impl = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::set<std::pair<std::string, std::int64_t>> listeners;  // (event, handler id) of the page
  bool fullscreen = false;
  bool maximized = false;
  bool minimized = false;
  bool closing = false;
  bool unloading = false;                      // asked the page to unload; the window goes when it has
  std::uint64_t serial = 0;                    // tells a window from a later one of the same label
  std::vector<std::function<void()>> on_gone;  // run when the window has been destroyed

  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() {
    if (content) g_object_unref(content);
  }
};

struct WindowStates;  // window_state.cpp

struct Shell::Impl {
  const config::Context& ctx;
  Options options;
  Shell* shell = nullptr;
  WebKitWebContext* web_context = nullptr;
  GdkPixbuf* icon = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows;
  bool automation_handed_main = false;

  std::vector<GtkWidget*> menus;  // tray menus, alive for the whole run
  struct Tray {
    Shell::Impl* impl = nullptr;
    void* indicator = nullptr;  // the app indicator, alive for the whole run or until made anew
    bool connected = false;     // a tray host shows it
    std::string id, tooltip, icon;
    GtkWidget* menu = nullptr;
    bool host_present = false;  // a tray host's watcher is on the bus
    guint host_watch = 0;
    guint check = 0;  // the look whether the host took the icon
    int remakes = 0;
    ~Tray() {
      if (check) g_source_remove(check);
      if (host_watch) g_bus_unwatch_name(host_watch);
    }
  };
  std::vector<std::unique_ptr<Tray>> trays;
  TrayMenuHook tray_menu;
  TrayIconHook tray_icon;
  TrayHostLostHook tray_host_lost;
  std::shared_ptr<WindowStates> window_states;  // when kept

  SetupHook setup;
  WindowEventHook window_event;
  CommandHandler command;
  std::map<std::string, FacilityHandler, std::less<>> facilities;
  std::vector<std::function<void()>> exit_handlers;
  std::vector<std::function<void()>> ending_handlers;  // run once, by begin_ending
  int exit_code = 0;
  bool loop_running = false;
  bool quitting = false;  // the windows are unloading; the loop ends when the last is gone
  // Work the loop runs later (timers, script answers) holds this weakly: the shell may be gone.
  std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);

  Impl(const config::Context& c, Options o) : ctx(c), options(o) {}

  // shell.cpp
  std::expected<Window*, std::string> open_window(const core::WindowSpec& spec);
  void request_close(Window& w);  // the close-request path: the hook may keep the window
  void begin_unload(Window& w);   // the page unloads, then the window goes; no hook asked
  void destroy_window(const std::string& label);
  Window* find(std::string_view label);
  void quit(int code);  // closes every window first, then ends the loop
  void end_loop();
  void begin_ending();

  // window_state.cpp: restores a new window's remembered state, then tracks it
  void attach_window_state(Window& w);
  // Takes in the state of a window about to go, before any snapshot still queued would run.
  void keep_closing_state(Window& w);

  // app_scheme.cpp
  void register_app_scheme();

  // channel.cpp
  void attach_channel(Window& w);
  void handle_call(Window& w, const std::string& message, std::shared_ptr<core::Reply> reply);
  void deliver_event(const std::string& event, const std::string& payload);

  // facilities.cpp
  bool builtin_facility(Window& w, std::string_view facility, core::Invocation& inv, const config::Grant& grant);
};

// Runs fn on the main thread: at once when already there, else from the loop.
void run_on_main(std::function<void()> fn);
bool is_app_page(WebKitWebView* view);
#if PARLUNE_AUTOMATION
// Test builds: runs a function body in the page with `value` as its argument of that name, so
// that a test can wait for what the program did.
void tell_page(WebKitWebView* view, const char* body, const char* value);
#endif

}  // namespace shell
