#pragma once
// The program's reactions to its windows, its tray icon and a second start.
#include <string>
#include <vector>

#include "app/app.h"
#include "shell/shell.h"

namespace app {

// Shows, unminimizes and focuses "main" when it still exists; each step is tried
// whatever the last one did. From any thread: the steps run on the main thread.
void show_main_window(shell::Shell& shell);

// A close request of "main" hides it instead when the user chose closeToTray and a tray
// host shows the icon.
void handle_window_event(App& app, shell::Shell& shell, const std::string& label, shell::WindowEvent& event);

void on_tray_menu_event(shell::Shell& shell, const std::string& item_id);
void on_tray_icon_event(shell::Shell& shell, const shell::TrayIconEvent& event);
// A "main" hidden to the tray comes back when no tray host is left to reach it from.
void on_tray_host_lost(shell::Shell& shell);

// On the bus connection's thread; the arguments are not used.
void on_second_instance(shell::Shell& shell, const std::vector<std::string>& argv, const std::string& cwd);

}  // namespace app
