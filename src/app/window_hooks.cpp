/*
 * Reacts to the main window, the tray and a second start. Each path that brings the window back
 * goes through show_main_window, which posts its steps to the main thread. A close request may
 * instead hide the window to the tray.
 */
#include "app/window_hooks.h"

namespace app {

namespace {
constexpr const char* k_main = "main";
}

void show_main_window(shell::Shell& shell) {
  // The shell is captured by reference, so it must outlive the posted task.
  shell.post([&shell] {
    if (!shell.has_window(k_main)) return;
    shell.show_window(k_main);
    shell.unminimize_window(k_main);
    shell.focus_window(k_main);
  });
}

void handle_window_event(App& app, shell::Shell& shell, const std::string& label, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::close_requested || label != k_main) return;
  auto store = app.store.get();
  // Without a store, to_tray is false and the close goes ahead as usual.
  bool to_tray = store && store->settings.with([](const store::Settings& s) { return s.closeToTray; });
  // Without an icon that a tray host shows, a hidden window could not be brought back.
  if (!to_tray || !shell.tray_shown()) return;
  event.prevented = true;
  shell.hide_window(label);
}

void on_tray_menu_event(shell::Shell& shell, const std::string& item_id) {
  if (item_id == "show")
    show_main_window(shell);
  else if (item_id == "quit")
    shell.request_exit(0);
}

void on_tray_icon_event(shell::Shell& shell, const shell::TrayIconEvent& event) {
  // Only the release of a left click counts, so one click shows the window once.
  if (event.kind == shell::TrayIconEvent::Kind::click && event.button == shell::TrayIconEvent::Button::left &&
      event.released)
    show_main_window(shell);
}

void on_tray_host_lost(shell::Shell& shell) {
  // The check runs on the calling thread; the showing itself is posted.
  if (!shell.window_visible(k_main)) show_main_window(shell);
}

void on_second_instance(shell::Shell& shell, const std::vector<std::string>&, const std::string&) {
  show_main_window(shell);
}

}  // namespace app
