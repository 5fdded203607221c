/* Preloaded into the program: the app indicator's own fetch of the session bus comes back only
 * after the indicator has seen the tray host's name, as it may on a busy machine. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gio/gio.h>
#include <string.h>

static GAsyncReadyCallback held_callback;
static gpointer held_data;
static GObject *held_source;
static GAsyncResult *held_result;
static gboolean name_seen;

static gboolean from_indicator(void *caller) {
  Dl_info info;
  return dladdr(caller, &info) && info.dli_fname && strstr(info.dli_fname, "appindicator");
}

static gboolean deliver(gpointer unused) {
  (void)unused;
  held_callback(held_source, held_result, held_data);
  g_object_unref(held_result);
  return G_SOURCE_REMOVE;
}

static void arrived(GObject *source, GAsyncResult *result, gpointer unused) {
  (void)unused;
  held_source = source;
  held_result = g_object_ref(result);
  if (name_seen) g_idle_add(deliver, NULL);
}

void g_bus_get(GBusType type, GCancellable *cancellable, GAsyncReadyCallback callback, gpointer data) {
  static void (*real)(GBusType, GCancellable *, GAsyncReadyCallback, gpointer);
  static gboolean held;
  if (!real) real = (void (*)(GBusType, GCancellable *, GAsyncReadyCallback, gpointer))dlsym(RTLD_NEXT, "g_bus_get");
  if (held || !from_indicator(__builtin_return_address(0))) {
    real(type, cancellable, callback, data);
    return;
  }
  held = TRUE;
  held_callback = callback;
  held_data = data;
  real(type, cancellable, arrived, NULL);
}

/* The indicator asks for the host's proxy as soon as it sees the host's name. */
void g_dbus_proxy_new(GDBusConnection *connection, GDBusProxyFlags flags, GDBusInterfaceInfo *info, const gchar *name,
                      const gchar *path, const gchar *interface, GCancellable *cancellable,
                      GAsyncReadyCallback callback, gpointer data) {
  static void (*real)(GDBusConnection *, GDBusProxyFlags, GDBusInterfaceInfo *, const gchar *, const gchar *,
                      const gchar *, GCancellable *, GAsyncReadyCallback, gpointer);
  if (!real)
    real = (void (*)(GDBusConnection *, GDBusProxyFlags, GDBusInterfaceInfo *, const gchar *, const gchar *,
                     const gchar *, GCancellable *, GAsyncReadyCallback, gpointer))dlsym(RTLD_NEXT, "g_dbus_proxy_new");
  if (!name_seen && name && strcmp(name, "org.kde.StatusNotifierWatcher") == 0) {
    name_seen = TRUE;
    if (held_result) g_idle_add(deliver, NULL);
  }
  real(connection, flags, info, name, path, interface, cancellable, callback, data);
}
