/*
 * Names this build's target at compile time, builds the trusted-comment text a release must carry,
 * and turns the release document's JSON into a Release. parse_release checks the document
 * strictly, parses the version, then looks only at the entry for the given target.
 */
#include "updater/release.h"

#include "core/json.h"

namespace updater {

std::string_view target_name() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "linux-riscv64";
#else
#error "no update target name for this architecture"
#endif
}

std::string signed_release_comment(std::string_view version_text, std::string_view target) {
  // For version "1.4.0" and target "linux-x86_64" this reads "parlune 1.4.0 linux-x86_64"; the
  // comparison with the signature is exact, so spacing and case must agree.
  return "parlune " + std::string(version_text) + " " + std::string(target);
}

std::expected<Release, std::string> parse_release(std::string_view text, std::string_view target) {
  auto fail = [](std::string why) { return std::unexpected("invalid release document: " + why); };
  auto doc = core::parse_strict(text);
  if (!doc) return fail("not JSON (" + doc.error() + ")");
  if (!doc->is_object()) return fail("not a JSON object");

  auto text_field = [&](const core::Json& obj, const char* key,
                        bool required) -> std::expected<std::optional<std::string>, std::string> {
    auto it = obj.find(key);
    // Optional fields treat a missing key and JSON null alike as absent; a required field that is
    // null falls through and fails the string check.
    if (it == obj.end() || (!required && it->is_null())) {
      if (required) return std::unexpected("invalid release document: missing `" + std::string(key) + "`");
      return std::optional<std::string>{};
    }
    if (!it->is_string())
      return std::unexpected("invalid release document: `" + std::string(key) + "` is " + core::describe_value(*it) +
                             ", expected a string");
    return std::optional<std::string>(it->get<std::string>());
  };

  Release r;
  auto version = text_field(*doc, "version", true);
  if (!version) return std::unexpected(version.error());
  r.version_text = **version;
  // version_text is kept as written because the signed comment is compared against it, not against
  // the parsed form.
  auto parsed = parse_version(r.version_text);
  if (!parsed) return fail("version " + parsed.error());
  r.version = *parsed;

  auto notes = text_field(*doc, "notes", false);
  if (!notes) return std::unexpected(notes.error());
  r.notes = *notes;
  auto date = text_field(*doc, "pub_date", false);
  if (!date) return std::unexpected(date.error());
  r.pub_date = *date;

  auto platforms = doc->find("platforms");
  if (platforms == doc->end() || !platforms->is_object()) return fail("missing `platforms`");
  // Entries for other targets are never examined, so a malformed one does not affect this build.
  auto entry = platforms->find(std::string(target));
  if (entry == platforms->end()) return fail("no package for " + std::string(target));
  if (!entry->is_object()) return fail("the entry for " + std::string(target) + " is not an object");
  auto url = text_field(*entry, "url", true);
  if (!url) return std::unexpected(url.error());
  auto sig = text_field(*entry, "signature", true);
  if (!sig) return std::unexpected(sig.error());
  r.url = **url;
  r.signature = **sig;
  return r;
}

}  // namespace updater
