// The command channel: page -> isolated bridge -> script message with reply -> here.
#include "core/json.h"
#include "core/text.h"
#include "shell/impl.h"

namespace shell {

namespace {

// The WebKit objects of one pending answer; created, used and freed on the main thread.
struct PendingAnswer {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // Drops the one reference on each object that the ScriptReply constructor took.
  ~PendingAnswer() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

// One-shot and callable from any thread: the answer itself always goes to the main thread.
// A page that is gone by then takes the answer into nothing.
class ScriptReply : public core::Reply {
 public:
  // The shared pointer's deleter posts the delete to the main thread, so the WebKit references are
  // released there even when the last owner lets go on a worker thread. Each queued delivery holds
  // a copy, which keeps the objects alive until the answer is sent.
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : m_pending(new PendingAnswer{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))},
                  [](PendingAnswer* p) { run_on_main([p] { delete p; }); }) {}

 protected:
  void deliver_ok(std::string json_text) override {
    // The reply value is a JavaScript string holding the JSON text, not a parsed object.
    run_on_main([p = m_pending, text = std::move(json_text)] {
      g_autoptr(JSCValue) value = jsc_value_new_string(p->context, text.c_str());
      webkit_script_message_reply_return_value(p->reply, value);
    });
  }
  void deliver_err(std::string text) override {
    // The error text is made valid UTF-8 before it reaches WebKit.
    run_on_main([p = m_pending, text = core::utf8_lossy(text)] {
      webkit_script_message_reply_return_error_message(p->reply, text.c_str());
    });
  }

 private:
  std::shared_ptr<PendingAnswer> m_pending;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // The reply is wrapped before the message is read, so every outcome, an invalid message
  // included, answers through it.
  auto answer = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
  std::string message;
  // A message that is not a string reaches handle_call as an empty string.
  if (jsc_value_is_string(value)) {
    g_autofree char* text = jsc_value_to_string(value);
    message = text;
  }
  w->impl->handle_call(*w, message, answer);
  // TRUE tells WebKit this handler owns the reply and will answer it, possibly later from another
  // thread.
  return TRUE;
}

}  // namespace

void Shell::Impl::attach_channel(Window& w) {
  webkit_user_content_manager_register_script_message_handler_with_reply(w.content, k_channel, k_bridge_world);
  // The "::shell" detail matches k_channel. The Window's address is the user data, so the Window
  // must stay at that address while the handler is connected.
  g_signal_connect(w.content, "script-message-with-reply-received::shell", G_CALLBACK(on_message), &w);
}

void Shell::Impl::handle_call(Window& w, const std::string& message, std::shared_ptr<core::Reply> reply) {
  auto parsed = core::parse_strict(message);
  // The expected shape is {"cmd": string, "args": any}, and args may be missing.
  if (!parsed || !parsed->is_object() || !(*parsed)["cmd"].is_string()) {
    reply->err("invalid message");
    return;
  }
  core::Invocation inv;
  inv.command = (*parsed)["cmd"].get<std::string>();
  inv.args = (*parsed)["args"];
  inv.window = w.label;
  inv.reply = reply;

  // The allow-list before anything else; a page off the app scheme is granted nothing.
  const config::Grant* grant = ctx.allow_lists.find(inv.command, w.label, is_app_page(w.view));
  if (!grant) {
    reply->err(config::refused_text(inv.command));
    return;
  }
  std::string key = inv.command;
  std::string not_found = "Command " + key + " not found";
  // For example, "plugin:window|minimize" gives facility "window" and command "minimize", while
  // "plugin:app" without a bar gives facility "app" and an empty command. Built-ins are tried
  // first, then registered facilities. A facility that returns false falls through to not found.
  if (key.starts_with("plugin:")) {
    auto bar = key.find('|');
    std::string facility = key.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
    inv.command = bar == std::string::npos ? std::string() : key.substr(bar + 1);
    if (builtin_facility(w, facility, inv, *grant)) return;
    auto it = facilities.find(facility);
    if (it != facilities.end() && it->second(inv)) return;
    reply->err(not_found);
    return;
  }
  // Plain commands go to the single command handler. A missing handler or a false result answers
  // not found.
  if (!command || !command(std::move(inv))) reply->err(not_found);
}

void Shell::Impl::deliver_event(const std::string& event, const std::string& payload) {
  std::string text = core::is_valid_utf8(payload) ? payload : core::utf8_lossy(payload);
  // event and payload arrive as named arguments of this body. A page without window.__shell
  // ignores the call.
  static const char* body = "const s = window.__shell; if (s) s.__deliver(event, payload);";
  for (auto& [label, w] : windows) {
    bool listening = false;
    // Only windows holding at least one listener for this exact event name get the call, whatever
    // the handler ids.
    for (const auto& l : w->listeners)
      if (l.first == event) listening = true;
    if (!listening) continue;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(core::utf8_lossy(event).c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(text.c_str()));
    webkit_web_view_call_async_javascript_function(w->view, body, -1, g_variant_builder_end(&args), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
  }
}

}  // namespace shell
