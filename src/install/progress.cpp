#include "install/progress.h"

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

std::expected<void, std::string> emit_install_progress(core::Host& host, const InstallProgress& p) {
  host.emit("install-progress", to_json_text(p));
  return {};
}

void send_install_progress(core::Host& host, const InstallProgress& p) { (void)emit_install_progress(host, p); }

}  // namespace install
