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
    install::install(app, *slug, *meta);
    inv.reply->ok("null");
  });
  table.add("uninstall", Runs::task, [](App& app, Invocation& inv) {
    Decoder d(inv);
    auto store = d.store(app);
    if (!store) return inv.reply->err(store.error());
    auto slug = d.text("slug");
    if (!slug) return inv.reply->err(slug.error());
    auto outcome = install::uninstall(**store, app.running, *slug);
    if (outcome)
      inv.reply->ok("null");
    else
      inv.reply->err(outcome.error());
  });
}

}  // namespace app
