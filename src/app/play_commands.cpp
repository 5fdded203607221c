/*
 * Registers launch and open_player, which both run as tasks. Each decodes its arguments, refuses
 * to go on without a window shell, and answers null or the error text of play::launch or
 * play::open_player. launch is also given the running map and the awaited counter, the same ones
 * the exit uses to book play time and to wait.
 */
#include "app/dispatcher.h"
#include "play/launch.h"
#include "play/player.h"

namespace app {

namespace {

// Used for results that carry no value: success replies with the JSON text null.
void answer(Reply& reply, const std::expected<void, std::string>& outcome) {
  if (outcome)
    reply.ok("null");
  else
    reply.err(outcome.error());
}

}  // namespace

void register_play_commands(CommandTable& table) {
  table.add("launch", Runs::task, [](App& app, Invocation& inv) {
    Decoder d(inv);
    auto store = d.store(app);
    if (!store) return inv.reply->err(store.error());
    auto slug = d.text("slug");
    if (!slug) return inv.reply->err(slug.error());
    if (!app.host) return inv.reply->err(k_no_shell_for_events);
    answer(*inv.reply, play::launch(*app.host, **store, app.running, app.awaited, *slug));
  });
  table.add("open_player", Runs::task, [](App& app, Invocation& inv) {
    Decoder d(inv);
    auto slug = d.text("slug");
    if (!slug) return inv.reply->err(slug.error());
    auto url = d.text("url");
    if (!url) return inv.reply->err(url.error());
    auto game_id = d.text("gameId");
    if (!game_id) return inv.reply->err(game_id.error());
    auto title = d.text("title");
    if (!title) return inv.reply->err(title.error());
    auto lang = d.optional_text("lang");
    if (!lang) return inv.reply->err(lang.error());
    if (!app.host) return inv.reply->err("no window shell to open the player window");
    // An absent or null lang is passed on as an empty string.
    answer(*inv.reply, play::open_player(*app.host, *slug, *url, *game_id, *title, lang->value_or("")));
  });
}

}  // namespace app
