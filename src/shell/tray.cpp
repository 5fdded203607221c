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

// The indicator is connected once a tray host (its watcher) took it, and no longer when the
// host went away.
void on_connection_changed(GObject*, gboolean connected, gpointer data) {
  auto* tray = static_cast<Shell::Impl::Tray*>(data);
  bool lost = tray->connected && !connected;
  tray->connected = connected;
  Shell::Impl* impl = tray->impl;
  if (lost && !impl->shell->tray_shown() && impl->tray_host_lost) impl->tray_host_lost();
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
  std::string icon;
  if (spec.icon && m_impl->icon) icon = icon_file(m_impl->icon, m_impl->ctx.identity.identifier);
  // The indicator fetches the shared session bus asynchronously and, when that fetch fails, never
  // registers with a host; made here first and kept for the process, it is already there.
  static GDBusConnection* const shared_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  (void)shared_bus;
  void* indicator = lib->make(spec.id.c_str(), icon.c_str(), k_category_application_status);
  if (!indicator) return std::unexpected("cannot create the tray icon");
  if (lib->set_title) lib->set_title(indicator, spec.tooltip.c_str());
  if (lib->set_icon && !icon.empty()) lib->set_icon(indicator, icon.c_str(), spec.tooltip.c_str());
  lib->set_menu(indicator, GTK_MENU(m_impl->menus[static_cast<size_t>(spec.menu)]));
  auto tray = std::make_unique<Shell::Impl::Tray>();
  tray->impl = m_impl.get();
  tray->indicator = indicator;
  // Before the status makes it look for a host: the answer may come at any later turn of the loop.
  g_signal_connect(indicator, "connection-changed", G_CALLBACK(on_connection_changed), tray.get());
  lib->set_status(indicator, k_status_active);
  m_impl->trays.push_back(std::move(tray));
  return {};
}

bool Shell::tray_shown() const {
  return std::any_of(m_impl->trays.begin(), m_impl->trays.end(), [](const auto& t) { return t->connected; });
}

}  // namespace shell
