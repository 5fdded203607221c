/*
 * Turns an InstallProgress into the compact JSON payload of the "install-progress" event and sends
 * it through the host.
 */
#include "install/progress.h"

#include <cstddef>
#include <iterator>

#include "core/json.h"

namespace install {

std::string_view phase_text(Phase phase) {
  // In the order of the enum.
  static constexpr std::string_view k_names[] = {"queued", "downloading", "verifying", "extracting",
                                                 "done",   "paused",      "cancelled", "error"};
  // Adding a phase without a name here stops compilation.
  static_assert(std::size(k_names) == static_cast<std::size_t>(Phase::error) + 1);
  return k_names[static_cast<std::size_t>(phase)];
}

std::string to_json_text(const InstallProgress& p) {
  // OrderedJson keeps keys in insertion order, so they come out in field order.
  core::OrderedJson j = core::OrderedJson::object();
  j["slug"] = p.slug;
  j["phase"] = phase_text(p.phase);
  j["received"] = p.received;
  j["total"] = p.total;
  j["bytesPerSec"] = p.bytesPerSec;
  j["message"] = p.message;
  return core::to_compact(j);
}

std::expected<void, std::string> emit_install_progress(core::Host& host, const InstallProgress& p) {
  host.emit("install-progress", to_json_text(p));
  // Returns success unconditionally; host.emit's outcome is not examined.
  return {};
}

void send_install_progress(core::Host& host, const InstallProgress& p) { (void)emit_install_progress(host, p); }

}  // namespace install
