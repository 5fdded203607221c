#pragma once
// What the app scheme answers for a path: the embedded file, decompressed, its content
// type and the policy of the page. No GTK here, so it is tested on its own.
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "config/embedded_file.h"

namespace shell {

struct Served {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string policy;  // the Content-Security-Policy header
};

inline constexpr std::string_view k_style_nonce_placeholder = "__SHELL_STYLE_NONCE__";

const config::EmbeddedFile* find_file(std::span<const config::EmbeddedFile> files, std::string_view path);
std::expected<std::string, std::string> decompress(const config::EmbeddedFile& file);
std::string_view content_type_for(std::string_view path);

// The policy with the script hash added to script-src and the nonce to style-src; a
// directive that is missing is added.
std::string merge_policy(std::string_view policy, std::string_view script_hash, std::string_view style_nonce);

// "/" is the start page; a path not in the table is 404.
Served serve(std::span<const config::EmbeddedFile> files, std::string_view path, std::string_view policy,
             std::string_view script_hash, std::string_view style_nonce);

}  // namespace shell
