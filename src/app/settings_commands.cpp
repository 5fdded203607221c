/*
 * Registers the two settings commands. Each gets the store through the decoder, then either reads
 * the current settings or checks, applies and saves new ones. Both answer through
 * respond_settings, as compact JSON or as the error text.
 */
#include <string>

#include "app/dispatcher.h"
#include "core/fs.h"
#include "core/os_error.h"
#include "core/text.h"

namespace app {

namespace {

// A value is turned into JSON with store::to_json; an error is passed on as its text, unchanged.
void respond_settings(Reply& reply, const std::expected<store::Settings, std::string>& outcome) {
  if (outcome)
    reply.ok(core::to_compact(store::to_json(*outcome)));
  else
    reply.err(outcome.error());
}

std::expected<store::Settings, std::string> settings_set(store::Store& store, store::Settings s) {
  // A name made only of whitespace counts as empty, so "   " is refused before any folder is made.
  if (core::trim_unicode(s.libraryDir).empty()) return std::unexpected("Library folder can’t be empty");
  // Created exactly as given: blanks around the name are the user's choice.
  if (auto ec = core::create_dir_all(s.libraryDir))
    return std::unexpected("Can’t use this folder: " + core::os_error_text(ec));
  // Kept only once saved: the settings back at the next start would be a surprise.
  if (auto error = store.update_settings([&](store::Settings& current) { current = s; }))
    return std::unexpected("Could not save the settings: " + *error);
  return s;
}

}  // namespace

void register_settings_commands(CommandTable& table) {
  table.add("settings_get", Runs::inline_, [](App& app, Invocation& inv) {
    Decoder d(inv);
    auto store = d.store(app);
    if (!store) return inv.reply->err(store.error());
    respond_settings(*inv.reply, (*store)->settings.get());
  });
  table.add("settings_set", Runs::inline_, [](App& app, Invocation& inv) {
    Decoder d(inv);
    auto store = d.store(app);
    if (!store) return inv.reply->err(store.error());
    auto s = d.settings("settings");
    if (!s) return inv.reply->err(s.error());
    respond_settings(*inv.reply, settings_set(**store, std::move(*s)));
  });
}

}  // namespace app
