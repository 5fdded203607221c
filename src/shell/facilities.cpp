// The shell's own facilities: window, event, dialog, opener, app.
#include "core/json.h"
#include "shell/impl.h"

namespace shell {

namespace {

using core::Json;

constexpr const char* k_shell_version = "1.0.0";

void ok(core::Invocation& inv, const Json& value = nullptr) { inv.reply->ok(core::to_compact(value)); }

// The label a call names, else the caller's own.
std::string target_label(const Window& caller, const core::Invocation& inv) {
  if (inv.args.is_object() && inv.args.contains("label") && inv.args["label"].is_string())
    return inv.args["label"].get<std::string>();
  return caller.label;
}

void begin_drag(Window& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (!gdk) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(w.window, 1, x, y, gtk_get_current_event_time());
}

bool window_facility(Shell::Impl& impl, Window& caller, core::Invocation& inv, const config::Grant& grant) {
  const std::string& c = inv.command;
  std::string label = target_label(caller, inv);
  if (!grant.reaches(caller.label, label)) {
    inv.reply->err(config::refused_text("plugin:window|" + c));
    return true;
  }
  Window* w = impl.find(label);
  if (!w) {
    inv.reply->err("window not found");
    return true;
  }
  GtkWindow* gw = w->window;
  if (c == "minimize") {
    gtk_window_iconify(gw);
  } else if (c == "toggle_maximize" || c == "internal_toggle_maximize") {
    if (c == "toggle_maximize" || gtk_window_get_resizable(gw)) {
      if (w->maximized)
        gtk_window_unmaximize(gw);
      else
        gtk_window_maximize(gw);
    }
  } else if (c == "close") {
    // Answered first: the window (and the page that asked) may be gone right after.
    ok(inv);
    Shell::Impl* shell = &impl;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<std::pair<Shell::Impl*, std::string>*>(data);
          if (Window* target = job->first->find(job->second)) job->first->request_close(*target);
          return G_SOURCE_REMOVE;
        },
        new std::pair<Shell::Impl*, std::string>(shell, label),
        [](gpointer data) { delete static_cast<std::pair<Shell::Impl*, std::string>*>(data); });
    return true;
  } else if (c == "start_dragging") {
    begin_drag(*w);
  } else if (c == "hide") {
    gtk_widget_hide(GTK_WIDGET(gw));
  } else if (c == "show") {
    gtk_widget_show(GTK_WIDGET(gw));
  } else if (c == "set_fullscreen") {
    if (!inv.args.is_object() || !inv.args.contains("value") || !inv.args["value"].is_boolean()) {
      inv.reply->err("invalid args `value` for command `set_fullscreen`: expected a boolean");
      return true;
    }
    if (inv.args["value"].get<bool>())
      gtk_window_fullscreen(gw);
    else
      gtk_window_unfullscreen(gw);
  } else if (c == "is_fullscreen") {
    ok(inv, w->fullscreen);
    return true;
  } else if (c == "is_maximized") {
    ok(inv, w->maximized);
    return true;
  } else if (c == "is_minimized") {
    ok(inv, w->minimized);
    return true;
  } else if (c == "is_visible") {
    ok(inv, static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(gw))));
    return true;
  } else if (c == "is_decorated") {
    ok(inv, static_cast<bool>(gtk_window_get_decorated(gw)));
    return true;
  } else if (c == "title") {
    ok(inv, std::string(gtk_window_get_title(gw) ? gtk_window_get_title(gw) : ""));
    return true;
  } else if (c == "scale_factor") {
    ok(inv, gtk_widget_get_scale_factor(GTK_WIDGET(gw)));
    return true;
  } else if (c == "inner_size") {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gw));
    ok(inv, Json{{"width", gtk_widget_get_allocated_width(GTK_WIDGET(w->view)) * scale},
                 {"height", gtk_widget_get_allocated_height(GTK_WIDGET(w->view)) * scale}});
    return true;
  } else {
    return false;
  }
  ok(inv);
  return true;
}

bool event_facility(Shell::Impl& impl, Window& caller, core::Invocation& inv) {
  const Json& a = inv.args;
  auto event = a.is_object() && a.contains("event") && a["event"].is_string() ? a["event"].get<std::string>() : "";
  if (inv.command == "listen" || inv.command == "unlisten") {
    const char* id_key = inv.command == "listen" ? "handler" : "eventId";
    if (event.empty() || !a.contains(id_key) || !a[id_key].is_number_integer()) {
      inv.reply->err("invalid args for command `" + inv.command + "`: expected `event` and `" + id_key + "`");
      return true;
    }
    auto id = a[id_key].get<std::int64_t>();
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
    impl.deliver_event(event, core::to_compact(a.contains("payload") ? a["payload"] : Json()));
    ok(inv);
    return true;
  }
  return false;
}

struct DialogJob {
  std::shared_ptr<core::Reply> reply;
};

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<DialogJob*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    job->reply->ok(core::to_compact(path ? Json(std::string(path)) : Json()));
  } else {
    job->reply->ok("null");
  }
  delete job;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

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
  if (a.is_object() && a.contains("defaultPath") && a["defaultPath"].is_string()) {
    std::string path = a["defaultPath"].get<std::string>();
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), path.c_str());
    else
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path.c_str());
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), new DialogJob{inv.reply});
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
  if (facility == "window") return window_facility(*this, w, inv, grant);
  if (facility == "event") return event_facility(*this, w, inv);
  if (facility == "dialog") return dialog_facility(w, inv);
  if (facility == "opener") return opener_facility(inv, grant);
  if (facility == "app") return app_facility(*this, inv);
  return false;
}

}  // namespace shell
