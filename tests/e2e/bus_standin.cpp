// What the window tests put on their private session bus in place of a desktop's parts:
//   bus_standin watcher       a tray host's StatusNotifierWatcher; "registered" per item
//   bus_standin claim [--refuse]
//                             claims the single-instance name as a start does and says its role;
//                             a primary serves it (refusing hand-overs with --refuse) until its
//                             standard input closes, then gives the name back and ends
//   bus_standin vanish        owns the name and ends without an answer when it is called, as an
//                             owner that is killed while a start hands over to it
//   bus_standin refuse-late   owns the name and refuses every hand-over as a quitting owner does,
//                             each answer 4 s late: a start's last try runs into its own deadline
// Each says "ready" once it owns its name.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "shell/single_instance.h"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

constexpr const char* k_watcher_xml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

constexpr const char* k_instance_xml =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg name='argv' type='as' direction='in'/>"
    "<arg name='cwd' type='s' direction='in'/></method>"
    "</interface></node>";

std::vector<std::string> g_items;

void watcher_call(GDBusConnection* c, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                  GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  const gchar* service = nullptr;
  g_variant_get(params, "(&s)", &service);
  std::string item = std::string(sender) + (service && service[0] == '/' ? service : "");
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The answer is on the bus before the test hears of it.
  g_dbus_connection_flush_sync(c, nullptr, nullptr);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    g_items.push_back(item);
    say("registered " + item);
  }
}

GVariant* watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                           gpointer) {
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& item : g_items) g_variant_builder_add(&items, "s", item.c_str());
  return g_variant_builder_end(&items);
}

void vanish_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                 GDBusMethodInvocation*, gpointer) {
  say("called");
  ::_exit(0);
}

void refuse_late_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer) {
  say("called");
  g_timeout_add_seconds(
      4,
      [](gpointer call) -> gboolean {
        g_dbus_method_invocation_return_dbus_error(static_cast<GDBusMethodInvocation*>(call),
                                                   "org.freedesktop.DBus.Error.Failed",
                                                   "the running instance is quitting");
        return G_SOURCE_REMOVE;
      },
      invocation);
}

int serve(const char* name, const char* path, const char* xml, const GDBusInterfaceVTable& vtable) {
  g_autoptr(GError) error = nullptr;
  GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!c) {
    say(std::string("no bus: ") + error->message);
    return 1;
  }
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(xml, nullptr);
  g_dbus_connection_register_object(c, path, node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  g_bus_own_name_on_connection(
      c, name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, [](GDBusConnection*, const gchar*, gpointer) { say("ready"); },
      [](GDBusConnection*, const gchar*, gpointer) {
        say("name lost");
        ::_exit(1);
      },
      nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}

int claim(bool refuse, const std::vector<std::string>& argv) {
  auto role = shell::claim_single_instance("com.parlune.app", argv);
  if (!role) {
    say("unanswered: " + role.error().reason);
    return 2;
  }
  if (*role == shell::InstanceRole::handed_over) {
    say("handed over");
    return 0;
  }
  if (*role == shell::InstanceRole::alone) {
    say("alone");
    return 0;
  }
  shell::on_second_instance_call([](std::vector<std::string>, std::string) { say("called"); });
  if (refuse) shell::refuse_second_instances();
  say("ready");
  char b;
  while (::read(0, &b, 1) > 0) {
  }
  shell::release_single_instance();
  say("released");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "watcher") {
    static const GDBusInterfaceVTable vtable = {watcher_call, watcher_property, nullptr, {}};
    return serve("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", k_watcher_xml, vtable);
  }
  if (mode == "vanish") {
    static const GDBusInterfaceVTable vtable = {vanish_call, nullptr, nullptr, {}};
    return serve("com.parlune.app.SingleInstance", "/com/parlune/app/SingleInstance", k_instance_xml, vtable);
  }
  if (mode == "refuse-late") {
    static const GDBusInterfaceVTable vtable = {refuse_late_call, nullptr, nullptr, {}};
    return serve("com.parlune.app.SingleInstance", "/com/parlune/app/SingleInstance", k_instance_xml, vtable);
  }
  if (mode == "claim") return claim(argc > 2 && std::string_view(argv[2]) == "--refuse", {argv, argv + argc});
  std::fprintf(stderr, "usage: bus_standin watcher | claim [--refuse] | vanish | refuse-late\n");
  return 64;
}
