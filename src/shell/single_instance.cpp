#include "shell/single_instance.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "core/text.h"

namespace shell {

namespace {

constexpr const char* k_interface = "org.SingleInstance.DBus";
constexpr const char* k_introspection =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg name='argv' type='as' direction='in'/>"
    "<arg name='cwd' type='s' direction='in'/></method>"
    "</interface></node>";
constexpr guint32 k_do_not_queue = 4;
constexpr guint32 k_primary_owner = 1;
constexpr guint32 k_already_owner = 4;
constexpr int k_call_timeout_ms = 5000;
// A process that re-executed itself keeps its id, and the bus may not yet have seen
// its old connection go: such an owner is waited out, not handed over to.
constexpr auto k_own_ghost_wait = std::chrono::seconds(3);
// An owner that takes no hand-over is killed or quitting: the bus drops a killed one's name
// at once, a quitting one lets go once its windows have unloaded and their state is saved.
constexpr auto k_takeover_wait = std::chrono::seconds(10);
constexpr auto k_retry_step = std::chrono::milliseconds(50);

struct Call {
  std::vector<std::string> argv;
  std::string cwd;
};

struct Served {
  std::mutex lock;
  GDBusConnection* connection = nullptr;
  GMainContext* context = nullptr;  // the bus thread's: every call is dispatched there
  std::string name;
  SecondInstanceHook hook;
  std::deque<Call> pending;  // calls that came while the program was still being built
  bool refusing = false;     // the program has begun to end
};

Served& served() {
  static Served s;
  return s;
}

// On the bus thread only, so the calls reach the hook one at a time and in their order.
gboolean deliver_pending(gpointer) {
  while (true) {
    SecondInstanceHook hook;
    Call call;
    {
      std::lock_guard l(served().lock);
      if (!served().hook || served().pending.empty()) break;
      hook = served().hook;
      call = std::move(served().pending.front());
      served().pending.pop_front();
    }
    hook(std::move(call.argv), std::move(call.cwd));
  }
  return G_SOURCE_REMOVE;
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "ExecuteCallback") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ass)"))) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "no such method");
    return;
  }
  {
    std::lock_guard l(served().lock);
    if (served().refusing) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "the running instance is quitting");
      return;
    }
  }
  Call call;
  GVariantIter* iter = nullptr;
  const gchar* cwd = nullptr;
  g_variant_get(parameters, "(as&s)", &iter, &cwd);
  const gchar* arg = nullptr;
  while (g_variant_iter_next(iter, "&s", &arg)) call.argv.emplace_back(arg);
  g_variant_iter_free(iter);
  call.cwd = cwd ? cwd : "";
  g_dbus_method_invocation_return_value(invocation, nullptr);
  {
    std::lock_guard l(served().lock);
    served().pending.push_back(std::move(call));
  }
  deliver_pending(nullptr);
}

const GDBusInterfaceVTable k_vtable = {on_method_call, nullptr, nullptr, {}};

GVariant* bus_call(GDBusConnection* c, const char* method, GVariant* args, const char* reply_type) {
  return g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                     args, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, k_call_timeout_ms,
                                     nullptr, nullptr);
}

// The process id of the name's current owner, or 0.
guint32 owner_pid(GDBusConnection* c, const std::string& name) {
  g_autoptr(GVariant) owner = bus_call(c, "GetNameOwner", g_variant_new("(s)", name.c_str()), "(s)");
  if (!owner) return 0;
  const gchar* unique = nullptr;
  g_variant_get(owner, "(&s)", &unique);
  g_autoptr(GVariant) pid = bus_call(c, "GetConnectionUnixProcessID", g_variant_new("(s)", unique), "(u)");
  if (!pid) return 0;
  guint32 value = 0;
  g_variant_get(pid, "(u)", &value);
  return value;
}

std::string current_dir() {
  g_autofree gchar* dir = g_get_current_dir();
  std::string out = dir ? dir : "";
  return core::is_valid_utf8(out) ? out : std::string();
}

struct Refusal {
  std::string text;
  bool timed_out = false;
};

// Answers the failure of the call, or nothing when the owner took it.
std::optional<Refusal> hand_over(GDBusConnection* c, const BusNames& names, const std::vector<std::string>& argv,
                                 int timeout_ms) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
  // D-Bus strings are text; the owner ignores the arguments anyway.
  for (const auto& a : argv) g_variant_builder_add(&args, "s", core::utf8_lossy(a).c_str());
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(c, names.name.c_str(), names.path.c_str(), k_interface, "ExecuteCallback",
                                  g_variant_new("(ass)", &args, current_dir().c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                  timeout_ms, nullptr, &error);
  if (reply) return std::nullopt;
  if (!error) return Refusal{"no answer"};
  bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
  g_dbus_error_strip_remote_error(error);
  return Refusal{error->message, timed_out};
}

// Connect, serve the object, own the name. Answers the role; a primary keeps the connection.
// The object is served in the thread-default context of the caller.
std::expected<InstanceRole, Unanswered> claim(const BusNames& names, const std::vector<std::string>& argv,
                                              GDBusConnection** kept) {
  g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return InstanceRole::alone;
  GDBusConnection* c =
      g_dbus_connection_new_for_address_sync(address,
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, nullptr);
  if (!c) return InstanceRole::alone;
  g_dbus_connection_set_exit_on_close(c, FALSE);

  guint object = 0;
  {
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(k_introspection, nullptr);
    object = g_dbus_connection_register_object(c, names.path.c_str(), node->interfaces[0], &k_vtable, nullptr, nullptr,
                                               nullptr);
  }

  const auto start = std::chrono::steady_clock::now();
  const auto ghost_deadline = start + k_own_ghost_wait;
  const auto takeover_deadline = start + k_takeover_wait;
  std::expected<InstanceRole, Unanswered> role = InstanceRole::alone;
  std::optional<std::string> reason;
  while (true) {
    guint32 result = 0;
    {
      g_autoptr(GVariant) answer =
          bus_call(c, "RequestName", g_variant_new("(su)", names.name.c_str(), k_do_not_queue), "(u)");
      if (!answer) break;
      g_variant_get(answer, "(u)", &result);
    }
    if (result == k_primary_owner || result == k_already_owner) {
      role = InstanceRole::primary;
      break;
    }
    auto now = std::chrono::steady_clock::now();
    if (owner_pid(c, names.name) == static_cast<guint32>(getpid()) && now < ghost_deadline) {
      std::this_thread::sleep_for(k_retry_step);
      continue;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(takeover_deadline - now).count();
    int timeout_ms = static_cast<int>(std::clamp<long long>(left, 1, k_call_timeout_ms));
    auto failed = hand_over(c, names, argv, timeout_ms);
    if (!failed) {
      role = InstanceRole::handed_over;
      break;
    }
    // A call cut short by our own deadline tells nothing of the owner: its last answer says more.
    if (!reason || !failed->timed_out || timeout_ms == k_call_timeout_ms) reason = failed->text;
    if (std::chrono::steady_clock::now() >= takeover_deadline) {
      role = std::unexpected(Unanswered{*reason});
      break;
    }
    std::this_thread::sleep_for(k_retry_step);
  }
  if (role && *role == InstanceRole::primary) {
    *kept = c;
    return role;
  }
  if (object) g_dbus_connection_unregister_object(c, object);
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
  return role;
}

}  // namespace

BusNames single_instance_names(const std::string& identifier) {
  BusNames n;
  n.name = identifier + ".SingleInstance";
  n.path = "/" + n.name;
  for (char& ch : n.path)
    if (ch == '.') ch = '/';
  for (char& ch : n.path)
    if (ch == '-') ch = '_';
  return n;
}

std::expected<InstanceRole, Unanswered> claim_single_instance(const std::string& identifier,
                                                              const std::vector<std::string>& argv) {
  BusNames names = single_instance_names(identifier);
  // The claim itself runs here: a later start needs no thread of its own. The object is
  // registered in a context that the bus thread takes over once this process is the owner.
  GMainContext* ctx = g_main_context_new();
  g_main_context_push_thread_default(ctx);
  GDBusConnection* kept = nullptr;
  auto role = claim(names, argv, &kept);
  g_main_context_pop_thread_default(ctx);
  if (!role || *role != InstanceRole::primary) {
    g_main_context_unref(ctx);
    return role;
  }
  {
    std::lock_guard l(served().lock);
    served().connection = kept;
    served().context = ctx;
    served().name = names.name;
  }
  std::thread([ctx] {
    g_main_context_push_thread_default(ctx);
    GMainLoop* loop = g_main_loop_new(ctx, FALSE);
    g_main_loop_run(loop);  // for the rest of the process
  }).detach();
  return role;
}

void on_second_instance_call(SecondInstanceHook hook) {
  GMainContext* ctx = nullptr;
  {
    std::lock_guard l(served().lock);
    served().hook = std::move(hook);
    ctx = served().context;
  }
  if (ctx) g_main_context_invoke(ctx, deliver_pending, nullptr);
}

void refuse_second_instances() {
  std::lock_guard l(served().lock);
  served().refusing = true;
}

void release_single_instance() {
  GDBusConnection* c = nullptr;
  std::string name;
  {
    std::lock_guard l(served().lock);
    c = served().connection;
    name = served().name;
  }
  if (!c) return;
  g_autoptr(GVariant) answer = bus_call(c, "ReleaseName", g_variant_new("(s)", name.c_str()), "(u)");
}

}  // namespace shell
