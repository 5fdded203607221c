/*
 * Registers install, which runs as a plain task, and uninstall, an awaited task the exit waits a
 * while for. Both decode their arguments, fail with the decoder's text, and reply null on success.
 */
#include "app/dispatcher.h"
#include "install/jobs.h"
#include "install/uninstall.h"

namespace app {

void register_install_commands(CommandTable& table) {
  table.add("install", Runs::task, [](App& app, Invocation& inv) {
    Decoder d(inv);
    auto slug = d.text("slug");
    if (!slug) return inv.reply->err(slug.error());
    auto meta = d.any("meta");
    if (!meta) return inv.reply->err(meta.error());
    auto store = d.store(app);
    if (!store) return inv.reply->err(store.error());
    // install takes the host, so a missing shell is refused before it starts. install returns
    // nothing, so the reply that follows is always null.
    if (!app.host) return inv.reply->err(k_no_shell_for_events);
    install::install({*app.host, **store, app.jobs}, *slug, *meta);
    inv.reply->ok("null");
  });
  table.add("uninstall", Runs::awaited, [](App& app, Invocation& inv) {
    Decoder d(inv);
    auto store = d.store(app);
    if (!store) return inv.reply->err(store.error());
    auto slug = d.text("slug");
    if (!slug) return inv.reply->err(slug.error());
    auto is_running = [&app](const std::string& s) { return app.running.contains(s); };
    // An update of the game under way would bring back, or record, the folder removed here.
    if (!is_running(*slug)) install::cancel_and_wait(app.jobs, *slug);
    auto outcome = install::uninstall(**store, is_running, *slug);
    if (outcome)
      inv.reply->ok("null");
    else
      inv.reply->err(outcome.error());
  });
}

}  // namespace app
