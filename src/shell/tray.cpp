// The tray icon: the desktop's app indicator (libayatana-appindicator3, else
// libappindicator3), loaded with dlopen so that a desktop without it still runs us.
#include <dlfcn.h>
#include <glib/gstdio.h>

#include <algorithm>

#include "shell/impl.h"

namespace shell {

namespace {

// The library's C interface, as its documentation gives it.
using IndicatorNew = void* (*)(const char* id, const char* icon_name, int category);
using IndicatorSetStatus = void (*)(void* indicator, int status);
using IndicatorSetMenu = void (*)(void* indicator, GtkMenu* menu);
using IndicatorSetTitle = void (*)(void* indicator, const char* title);
using IndicatorSetIcon = void (*)(void* indicator, const char* icon_name, const char* description);
constexpr int k_category_application_status = 0;
constexpr int k_status_active = 1;
constexpr const char* k_watcher_name = "org.kde.StatusNotifierWatcher";
// How long a host on the bus may take to show a new icon before the indicator is made anew,
// doubled for each new one, and how many are made at most.
constexpr guint k_register_wait_s = 5;
constexpr int k_max_remakes = 3;

struct Indicator {
  IndicatorNew make = nullptr;
  IndicatorSetStatus set_status = nullptr;
  IndicatorSetMenu set_menu = nullptr;
  IndicatorSetTitle set_title = nullptr;
  IndicatorSetIcon set_icon = nullptr;
};

const Indicator* indicator_library() {
  static const Indicator lib = [] {
    Indicator l;
    void* handle = nullptr;
    for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"})
      if ((handle = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    if (!handle) return l;
    l.make = reinterpret_cast<IndicatorNew>(dlsym(handle, "app_indicator_new"));
    l.set_status = reinterpret_cast<IndicatorSetStatus>(dlsym(handle, "app_indicator_set_status"));
    l.set_menu = reinterpret_cast<IndicatorSetMenu>(dlsym(handle, "app_indicator_set_menu"));
    l.set_title = reinterpret_cast<IndicatorSetTitle>(dlsym(handle, "app_indicator_set_title"));
    l.set_icon = reinterpret_cast<IndicatorSetIcon>(dlsym(handle, "app_indicator_set_icon_full"));
    return l;
  }();
  return lib.make && lib.set_status && lib.set_menu ? &lib : nullptr;
}

struct ItemData {
  Shell::Impl* impl;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  if (item->impl->tray_menu) item->impl->tray_menu(item->id);
}

void drop_item(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

void stop_check(Shell::Impl::Tray* tray) {
  if (tray->check) g_source_remove(tray->check);
  tray->check = 0;
}

// The indicator is connected once a tray host (its watcher) took it, and no longer when the
// host went away.
void on_connection_changed(GObject*, gboolean connected, gpointer data) {
  auto* tray = static_cast<Shell::Impl::Tray*>(data);
  bool lost = tray->connected && !connected;
  tray->connected = connected;
  if (connected) {
    stop_check(tray);
    tray->remakes = 0;
  }
  Shell::Impl* impl = tray->impl;
  if (lost && !impl->shell->tray_shown() && impl->tray_host_lost) impl->tray_host_lost();
}

bool make_indicator(const Indicator* lib, Shell::Impl::Tray* tray) {
  void* indicator = lib->make(tray->id.c_str(), tray->icon.c_str(), k_category_application_status);
  if (!indicator) return false;
  if (lib->set_title) lib->set_title(indicator, tray->tooltip.c_str());
  if (lib->set_icon && !tray->icon.empty()) lib->set_icon(indicator, tray->icon.c_str(), tray->tooltip.c_str());
  lib->set_menu(indicator, GTK_MENU(tray->menu));
  tray->indicator = indicator;
  // Before the status makes it look for a host: the answer may come at any later turn of the loop.
  g_signal_connect(indicator, "connection-changed", G_CALLBACK(on_connection_changed), tray);
  lib->set_status(indicator, k_status_active);
  return true;
}

void watch_registration(Shell::Impl::Tray* tray);

// The indicator asks the host only once, when it sees the host's name appear, and on the
// shared bus it fetched for itself. When that fetch comes back after the name, it never asks
// and no icon is shown: only a new indicator asks again.
gboolean on_registration_overdue(gpointer data) {
  auto* tray = static_cast<Shell::Impl::Tray*>(data);
  tray->check = 0;
  const Indicator* lib = indicator_library();
  if (tray->connected || !tray->host_present || tray->remakes >= k_max_remakes || !lib) return G_SOURCE_REMOVE;
  ++tray->remakes;
  void* old = tray->indicator;
  g_signal_handlers_disconnect_by_data(old, tray);
  // Its own references may outlive ours; disposed, it gives the bus path and the menu back.
  g_object_run_dispose(G_OBJECT(old));
  g_object_unref(old);
  tray->indicator = nullptr;
  if (make_indicator(lib, tray)) watch_registration(tray);
  return G_SOURCE_REMOVE;
}

void watch_registration(Shell::Impl::Tray* tray) {
  stop_check(tray);
  if (tray->connected || !tray->host_present) return;
  tray->check = g_timeout_add_seconds(k_register_wait_s << tray->remakes, on_registration_overdue, tray);
}

void on_host_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto* tray = static_cast<Shell::Impl::Tray*>(data);
  tray->host_present = true;
  watch_registration(tray);
}

void on_host_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* tray = static_cast<Shell::Impl::Tray*>(data);
  tray->host_present = false;
  stop_check(tray);
}

// The indicator takes an icon by file name: the default window icon goes to a file of
// our own in the user's runtime folder.
std::string icon_file(GdkPixbuf* icon, const std::string& identifier) {
  std::string dir = std::string(g_get_user_runtime_dir()) + "/" + identifier;
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return {};
  std::string path = dir + "/tray-icon.png";
  if (!gdk_pixbuf_save(icon, path.c_str(), "png", nullptr, nullptr)) return {};
  return path;
}

}  // namespace

std::expected<int, std::string> Shell::create_menu(const std::vector<MenuItemSpec>& items) {
  GtkWidget* menu = gtk_menu_new();
  if (!menu) return std::unexpected("cannot create a menu");
  for (const auto& spec : items) {
    GtkWidget* item = gtk_menu_item_new_with_label(spec.text.c_str());
    if (!item) return std::unexpected("cannot create the menu item " + spec.id);
    gtk_widget_set_sensitive(item, spec.enabled);
    g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), new ItemData{m_impl.get(), spec.id},
                          drop_item, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  m_impl->menus.push_back(GTK_WIDGET(g_object_ref_sink(menu)));
  return static_cast<int>(m_impl->menus.size() - 1);
}

std::expected<void, std::string> Shell::add_tray(const TraySpec& spec) {
  const Indicator* lib = indicator_library();
  if (!lib) return std::unexpected("no app-indicator library");
  if (spec.menu < 0 || spec.menu >= static_cast<int>(m_impl->menus.size())) return std::unexpected("no such menu");
  auto tray = std::make_unique<Shell::Impl::Tray>();
  tray->impl = m_impl.get();
  tray->id = spec.id;
  tray->tooltip = spec.tooltip;
  if (spec.icon && m_impl->icon) tray->icon = icon_file(m_impl->icon, m_impl->ctx.identity.identifier);
  tray->menu = m_impl->menus[static_cast<size_t>(spec.menu)];
  // The bus the indicator uses, kept for the process: made here, it is ready before the indicator asks.
  static GDBusConnection* const shared_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!make_indicator(lib, tray.get())) return std::unexpected("cannot create the tray icon");
  // Whether a host is there to take the icon.
  if (shared_bus)
    tray->host_watch = g_bus_watch_name_on_connection(shared_bus, k_watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                      on_host_appeared, on_host_vanished, tray.get(), nullptr);
  m_impl->trays.push_back(std::move(tray));
  return {};
}

bool Shell::tray_shown() const {
  return std::any_of(m_impl->trays.begin(), m_impl->trays.end(), [](const auto& t) { return t->connected; });
}

}  // namespace shell
