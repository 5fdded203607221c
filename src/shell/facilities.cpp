// The shell's own facilities: window, event, dialog, opener, app.
#include <map>
#include <string_view>

#include "core/json.h"
#include "shell/impl.h"

namespace shell {

namespace {

using core::Json;

constexpr const char* k_shell_version = "1.0.0";

// With no value the answer is the JSON text "null".
void ok(core::Invocation& inv, const Json& value = nullptr) { inv.reply->ok(core::to_compact(value)); }

// The label a call names, else the caller's own.
std::string target_label(const Window& caller, const core::Invocation& inv) {
  // A label that is missing or not a string falls back to the caller's own window.
  if (inv.args.is_object() && inv.args.contains("label") && inv.args["label"].is_string())
    return inv.args["label"].get<std::string>();
  return caller.label;
}

void begin_drag(Window& w) {
  // A window with no GdkWindow yet starts no drag, but the command still answers ok.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (!gdk) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The drag uses button 1 from the pointer's current root position, timed by the event being
  // handled.
  gtk_window_begin_move_drag(w.window, 1, x, y, gtk_get_current_event_time());
}

// A window command's call: the shell, the window it acts on and the call to answer.
struct WindowCall {
  Shell::Impl& impl;
  Window& target;
  core::Invocation& inv;

  GtkWindow* gtk() const { return target.window; }
  GtkWidget* widget() const { return GTK_WIDGET(target.window); }
};

void toggle_maximize(Window& w) {
  // The direction comes from the tracked maximized flag, not from asking GTK.
  if (w.maximized)
    gtk_window_unmaximize(w.window);
  else
    gtk_window_maximize(w.window);
}

void close_window(const WindowCall& c) {
  // Answered first: the window (and the page that asked) may be gone right after.
  ok(c.inv);
  using Job = std::pair<Shell::Impl*, std::string>;
  // Closing waits for an idle callback, so the answer leaves first. The job carries the label
  // rather than a pointer and looks the window up again, so a window that is already gone is
  // skipped. The destroy notify frees the job whether or not the callback ran.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        if (Window* target = job->first->find(job->second)) job->first->request_close(*target);
        return G_SOURCE_REMOVE;
      },
      new Job(&c.impl, c.target.label), [](gpointer data) { delete static_cast<Job*>(data); });
}

void set_fullscreen(const WindowCall& c) {
  const Json& a = c.inv.args;
  // Only a JSON boolean is accepted, so {"value": "true"} is refused.
  if (!a.is_object() || !a.contains("value") || !a["value"].is_boolean()) {
    c.inv.reply->err("invalid args `value` for command `set_fullscreen`: expected a boolean");
    return;
  }
  if (a["value"].get<bool>())
    gtk_window_fullscreen(c.gtk());
  else
    gtk_window_unfullscreen(c.gtk());
  ok(c.inv);
}

void inner_size(const WindowCall& c) {
  // The allocation is in logical pixels, and the scale factor turns it into device pixels. For
  // example, an 800 by 600 view at scale 2 answers 1600 by 1200.
  int scale = gtk_widget_get_scale_factor(c.widget());
  GtkWidget* view = GTK_WIDGET(c.target.view);
  ok(c.inv, Json{{"width", gtk_widget_get_allocated_width(view) * scale},
                 {"height", gtk_widget_get_allocated_height(view) * scale}});
}

using WindowCommand = void (*)(const WindowCall&);

// Each command answers its call itself.
const std::map<std::string_view, WindowCommand>& window_commands() {
  // The function-local static builds the table once, on first use.
  static const std::map<std::string_view, WindowCommand> commands{
      {"minimize",
       [](const WindowCall& c) {
         gtk_window_iconify(c.gtk());
         ok(c.inv);
       }},
      {"toggle_maximize",
       [](const WindowCall& c) {
         toggle_maximize(c.target);
         ok(c.inv);
       }},
      // The title bar's double click leaves a window of fixed size as it is.
      {"internal_toggle_maximize",
       [](const WindowCall& c) {
         if (gtk_window_get_resizable(c.gtk())) toggle_maximize(c.target);
         ok(c.inv);
       }},
      {"close", close_window},
      {"start_dragging",
       [](const WindowCall& c) {
         begin_drag(c.target);
         ok(c.inv);
       }},
      {"hide",
       [](const WindowCall& c) {
         gtk_widget_hide(c.widget());
         ok(c.inv);
       }},
      {"show",
       [](const WindowCall& c) {
         gtk_widget_show(c.widget());
         ok(c.inv);
       }},
      {"set_fullscreen", set_fullscreen},
      {"is_fullscreen", [](const WindowCall& c) { ok(c.inv, c.target.fullscreen); }},
      {"is_maximized", [](const WindowCall& c) { ok(c.inv, c.target.maximized); }},
      {"is_minimized", [](const WindowCall& c) { ok(c.inv, c.target.minimized); }},
      {"is_visible", [](const WindowCall& c) { ok(c.inv, static_cast<bool>(gtk_widget_get_visible(c.widget()))); }},
      {"is_decorated", [](const WindowCall& c) { ok(c.inv, static_cast<bool>(gtk_window_get_decorated(c.gtk()))); }},
      {"title",
       [](const WindowCall& c) {
         const char* title = gtk_window_get_title(c.gtk());
         // A window without a title answers an empty string rather than null.
         ok(c.inv, std::string(title ? title : ""));
       }},
      {"scale_factor", [](const WindowCall& c) { ok(c.inv, gtk_widget_get_scale_factor(c.widget())); }},
      {"inner_size", inner_size},
  };
  return commands;
}

// The allow-list's reach and the target window come before the command itself.
bool window_facility(Shell::Impl& impl, Window& caller, core::Invocation& inv, const config::Grant& grant) {
  std::string label = target_label(caller, inv);
  // Reach is checked before the window is looked up, so a refused call cannot learn whether that
  // label exists.
  if (!grant.reaches(caller.label, label)) {
    inv.reply->err(config::refused_text("plugin:window|" + inv.command));
    return true;
  }
  Window* w = impl.find(label);
  if (!w) {
    inv.reply->err("window not found");
    return true;
  }
  auto command = window_commands().find(inv.command);
  // An unknown command returns false without answering, and handle_call then answers not found.
  if (command == window_commands().end()) return false;
  command->second({impl, *w, inv});
  return true;
}

bool event_facility(Shell::Impl& impl, Window& caller, core::Invocation& inv) {
  const Json& a = inv.args;
  auto event = a.is_object() && a.contains("event") && a["event"].is_string() ? a["event"].get<std::string>() : "";
  if (inv.command == "listen" || inv.command == "unlisten") {
    const char* id_key = inv.command == "listen" ? "handler" : "eventId";
    // listen needs an integer "handler" and unlisten an integer "eventId", and both need a
    // non-empty event.
    if (event.empty() || !a.contains(id_key) || !a[id_key].is_number_integer()) {
      inv.reply->err("invalid args for command `" + inv.command + "`: expected `event` and `" + id_key + "`");
      return true;
    }
    auto id = a[id_key].get<std::int64_t>();
    // Because listeners is a set, a repeated listen changes nothing, and unlisten of an unknown
    // pair is a no-op. listen answers the id and unlisten answers null.
    if (inv.command == "listen")
      caller.listeners.insert({event, id});
    else
      caller.listeners.erase({event, id});
    ok(inv, inv.command == "listen" ? Json(id) : Json());
    return true;
  }
  if (inv.command == "emit") {
    if (event.empty()) {
      inv.reply->err("invalid args for command `emit`: expected `event`");
      return true;
    }
    // The payload is sent as compact JSON text, or "null" when it is absent. Every window
    // listening for the event gets it, the caller included.
    impl.deliver_event(event, core::to_compact(a.contains("payload") ? a["payload"] : Json()));
    ok(inv);
    return true;
  }
  return false;
}

// Heap-allocated per dialog so the reply outlives this call, and on_dialog_response deletes it.
struct DialogJob {
  std::shared_ptr<core::Reply> reply;
};

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  // Cancel, closing the dialog or any other response answers null rather than an error.
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    job->reply->ok(core::to_compact(path ? Json(std::string(path)) : Json()));
  } else {
    job->reply->ok("null");
  }
  delete job;
  // The dialog is destroyed only after its filename has been read and the answer sent.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

#if PARLUNE_AUTOMATION
// The chooser takes in its folder in the background: the page learns it, for a test to wait on.
void on_folder_shown(GtkFileChooser* chooser, gpointer view) {
  g_autofree char* folder = gtk_file_chooser_get_current_folder(chooser);
  if (folder) tell_page(WEBKIT_WEB_VIEW(view), "window.__automationDialogFolder = value;", folder);
}
#endif

bool dialog_facility(Window& caller, core::Invocation& inv) {
  if (inv.command != "open") return false;
  const Json& a = inv.args;
  bool directory = a.is_object() && a.value("directory", false);
  std::string title = a.is_object() && a.contains("title") && a["title"].is_string()
                          ? a["title"].get<std::string>()
                          : (directory ? "Choose a folder" : "Open");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), caller.window, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Cancel", GTK_RESPONSE_CANCEL, directory ? "_Select" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
#if PARLUNE_AUTOMATION
  // The view gets an extra reference for as long as the handler stays connected, and the closure's
  // notify drops it.
  if (caller.impl->options.automation)
    g_signal_connect_data(
        dialog, "current-folder-changed", G_CALLBACK(on_folder_shown), g_object_ref(caller.view),
        [](gpointer view, GClosure*) { g_object_unref(view); }, GConnectFlags(0));
#endif
  if (a.is_object() && a.contains("defaultPath") && a["defaultPath"].is_string()) {
    std::string path = a["defaultPath"].get<std::string>();
    // An existing directory becomes the current folder, and any other path is preselected as a
    // file name.
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), path.c_str());
    else
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path.c_str());
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), new DialogJob{inv.reply});
  // The dialog is modal but does not block, so the answer comes later from the response handler.
  gtk_widget_show(dialog);
  return true;
}

bool opener_facility(core::Invocation& inv, const config::Grant& grant) {
  if (inv.command != "open_url") return false;
  if (!inv.args.is_object() || !inv.args.contains("url") || !inv.args["url"].is_string()) {
    inv.reply->err("invalid args `url` for command `open_url`: expected a string");
    return true;
  }
  std::string url = inv.args["url"].get<std::string>();
  // The URL must fall within the grant's scope before anything is opened.
  if (!config::url_in_scope(grant.scope, url)) {
    inv.reply->err("Not allowed to open url " + url);
    return true;
  }
  auto opened = Shell::open_uri(url);
  if (opened)
    ok(inv);
  else
    inv.reply->err(opened.error());
  return true;
}

bool app_facility(Shell::Impl& impl, core::Invocation& inv) {
  const auto& id = impl.ctx.identity;
  // Answers identity strings from the context, the shell's own version, or a constant true.
  if (inv.command == "version")
    ok(inv, id.version);
  else if (inv.command == "name")
    ok(inv, id.product_name);
  else if (inv.command == "identifier")
    ok(inv, id.identifier);
  else if (inv.command == "shell_version")
    ok(inv, k_shell_version);
  else if (inv.command == "supports_multiple_windows")
    ok(inv, true);
  else
    return false;
  return true;
}

}  // namespace

bool Shell::Impl::builtin_facility(Window& w, std::string_view facility, core::Invocation& inv,
                                   const config::Grant& grant) {
  // Each facility returns false for a command it does not know, which sends handle_call on to the
  // registered facilities.
  if (facility == "window") return window_facility(*this, w, inv, grant);
  if (facility == "event") return event_facility(*this, w, inv);
  if (facility == "dialog") return dialog_facility(w, inv);
  if (facility == "opener") return opener_facility(inv, grant);
  if (facility == "app") return app_facility(*this, inv);
  return false;
}

}  // namespace shell
