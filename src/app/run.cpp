#include "app/run.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.h"
#include "app/exit.h"
#include "app/host.h"
#include "app/setup.h"
#include "app/updater_facility.h"
#include "app/window_hooks.h"
#include "config/context.h"
#include "core/os_error.h"
#include "runtime/task_runtime.h"
#include "shell/shell.h"
#include "shell/single_instance.h"

namespace app {

namespace {

constexpr size_t k_context_stack = 8 * 1024 * 1024;
// Long enough for a request the platform answers at once, or most uninstalls.
constexpr std::chrono::milliseconds k_awaited_at_exit{5000};
// A start waits this long for the instance before it to finish its exit.
constexpr std::chrono::milliseconds k_data_folder_wait = 2 * k_awaited_at_exit;

struct ContextJob {
  std::unique_ptr<config::Context> context;
  std::string error;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = std::make_unique<config::Context>(config::build_context());
  } catch (const std::exception& ex) {
    job->error = ex.what();
  } catch (...) {
    job->error = "unknown fault";
  }
  return nullptr;
}

// The generated context is large; it gets a thread with a stack of its own size.
std::unique_ptr<config::Context> build_context_on_big_stack() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, k_context_stack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack: " + core::os_error_text(rc));
  pthread_join(thread, nullptr);
  if (!job.context) fatal("failed to build the application context: " + job.error);
  return std::move(job.context);
}

shell::Options shell_options(int argc, char** argv) {
  shell::Options options;
#if PARLUNE_AUTOMATION
  // Test builds: WebKitWebDriver starts the program with --automation.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
#else
  (void)argc;
  (void)argv;
#endif
  return options;
}

}  // namespace

void run(int argc, char** argv) {
  auto options = shell_options(argc, argv);
  // Before anything is built: a start that cannot have the data folder leaves at once.
  static core::UniqueFd data_folder = own_data_folder(k_data_folder_wait);

  // Lives for the whole process: tasks and watcher threads hold references into it.
  static App app;

  // Add-ons, in their order: single instance (claimed by the process entry in main.cpp,
  // before anything else is loaded) and window-state persistence below; the opener and the
  // dialogs are the shell's own (their page scripts are in every page); process control and
  // the updater plug in as facilities below.

  auto context = build_context_on_big_stack();
  auto built = shell::Shell::build(*context, options);
  if (!built) {
    if (built.error().first == shell::BuildError::gtk_backend) fatal("Failed to initialize gtk backend!");
    fatal("error while running Parlune: " + built.error().second);
  }
  shell::Shell& shell = **built;
  shell::on_second_instance_call(
      [&shell](std::vector<std::string> a, std::string cwd) { on_second_instance(shell, a, cwd); });

  shell.add_ending_handler(shell::refuse_second_instances);
  shell.keep_window_state({shell::state_flags::all, ".window-state.json", {"player"}});
  static ShellHost host(shell);
  app.host = &host;

  shell.on_setup([&shell] { return setup(app, shell); });
  shell.on_window_event(
      [&shell](const std::string& label, shell::WindowEvent& event) { handle_window_event(app, shell, label, event); });
  shell.on_tray_menu_event([&shell](const std::string& id) { on_tray_menu_event(shell, id); });
  shell.on_tray_icon_event([&shell](const shell::TrayIconEvent& event) { on_tray_icon_event(shell, event); });
  shell.on_tray_host_lost([&shell] { on_tray_host_lost(shell); });
  shell.on_command([](core::Invocation inv) { return command_dispatcher(app, std::move(inv)); });
  // Facilities answered outside the shell register here with shell.add_facility:
  // "updater" (check, download, install, download_and_install) and "process" (restart).
  register_updater_facilities(shell, host);

  auto code = shell.run();
  if (!code) fatal("Failed to setup app: " + code.error());
  std::fflush(nullptr);
  // The loop's exit handling is done (window states saved): a new start, or the restart,
  // may take over the name while the last work finishes; it waits for the data folder.
  shell::release_single_instance();
  stop_work_for_exit(app, k_awaited_at_exit);
  restart_if_requested();
  // Detached tasks may still run: leave without tearing down what they use.
  std::_Exit(*code);
}

}  // namespace app
