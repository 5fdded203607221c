#pragma once
// The release document the update endpoint serves:
// {"version", "notes", "pub_date", "platforms": {"<target>": {"url", "signature"}}}.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "updater/version.h"

namespace updater {

// The key under "platforms" that names this build's package, e.g. "linux-x86_64".
std::string_view target_name();

struct Release {
  std::string version_text;  // as the document writes it
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // of the package: the program itself
  std::string signature;  // base64 of the package's .minisig file
};

// What the trusted comment of a release's signature reads, as releasers sign it: "parlune
// {version} {target}". Authentic alone is not enough: an older signed build re-published
// under a higher version, or another target's build, would pass.
std::string signed_release_comment(std::string_view version_text, std::string_view target);

// Anything but a well-formed document with a parsable version and an entry for
// `target` is an error, never a release.
std::expected<Release, std::string> parse_release(std::string_view text, std::string_view target);

}  // namespace updater
