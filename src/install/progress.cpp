#include "install/progress.h"

#include "app/app.h"
#include "core/json.h"

namespace install {

std::string to_json_text(const InstallProgress& p) {
  core::OrderedJson j = core::OrderedJson::object();
  j["slug"] = p.slug;
  j["phase"] = p.phase;
  j["received"] = p.received;
  j["total"] = p.total;
  j["bytesPerSec"] = p.bytesPerSec;
  j["message"] = p.message;
  return core::to_compact(j);
}

std::expected<void, std::string> emit_install_progress(app::App& app, const InstallProgress& p) {
  if (!app.host) return std::unexpected("no window shell to deliver the event");
  app.host->emit("install-progress", to_json_text(p));
  return {};
}

void send_install_progress(app::App& app, const InstallProgress& p) { (void)emit_install_progress(app, p); }

}  // namespace install
