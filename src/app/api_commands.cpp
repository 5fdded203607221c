/*
 * Registers the commands that reach the platform's API and the sign-in flow. Each one decodes its
 * arguments with a Decoder and answers the first failure with its text. It then hands the store
 * and the arguments to the api functions. "api" and "auth_logout" run as awaited tasks, so the
 * exit waits a while for them, while the auth start, poll and status commands run as plain tasks.
 */
#include "api/api_request.h"
#include "api/sign_in.h"
#include "app/dispatcher.h"

namespace app {

void register_api_commands(CommandTable& table) {
  table.add("api", Runs::awaited, [](App& app, Invocation& inv) {
    Decoder d(inv);
    auto store = d.store(app);
    if (!store) return inv.reply->err(store.error());
    auto method = d.text("method");
    if (!method) return inv.reply->err(method.error());
    auto path = d.text("path");
    if (!path) return inv.reply->err(path.error());
    auto body = d.optional_any("body");
    if (!body) return inv.reply->err(body.error());
    // The reply text comes whole from api_reply_text and is sent as it is, not through
    // respond_result.
    inv.reply->ok(api::api_reply_text(*method, *path, std::move(*body), **store));
  });
  table.add("auth_start", Runs::task,
            [](App& app, Invocation& inv) { respond_result(*inv.reply, api::auth_start(app.host)); });
  table.add("auth_poll", Runs::task, [](App& app, Invocation& inv) {
    Decoder d(inv);
    auto store = d.store(app);
    if (!store) return inv.reply->err(store.error());
    auto code = d.text("deviceCode");
    if (!code) return inv.reply->err(code.error());
    respond_result(*inv.reply, api::auth_poll(**store, *code));
  });
  table.add("auth_status", Runs::task, [](App& app, Invocation& inv) {
    Decoder d(inv);
    auto store = d.store(app);
    if (!store) return inv.reply->err(store.error());
    respond_result(*inv.reply, std::expected<core::Json, std::string>(api::auth_status(**store)));
  });
  table.add("auth_logout", Runs::awaited, [](App& app, Invocation& inv) {
    Decoder d(inv);
    auto store = d.store(app);
    if (!store) return inv.reply->err(store.error());
    // A returned value is the failure text; none means the logout went through, which is answered
    // with JSON null.
    if (auto kept = api::auth_logout(**store)) return inv.reply->err(*kept);
    respond_result(*inv.reply, std::expected<core::Json, std::string>(nullptr));
  });
}

}  // namespace app
