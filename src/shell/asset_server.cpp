/*
 * Builds the app scheme's answer for a path from a table of Brotli-compressed embedded files.
 * serve first merges the script hash and style nonce into the page policy, then maps an empty path
 * or "/" to "/index.html" and looks the file up by exact path. It decompresses the file to its
 * recorded size and picks a content type from the extension. In HTML bodies every style nonce
 * placeholder becomes the request's nonce, the same one the policy names. A missing file gives 404
 * and a file that fails to decompress gives 500 with the error text, and both still carry the
 * merged policy.
 */
#include "shell/asset_server.h"

#include <brotli/decode.h>

#include <algorithm>
#include <vector>

#include "core/text.h"

namespace shell {

// This is a linear scan in which the first entry whose path is exactly equal wins, with case and
// percent encoding counting. It returns nullptr when nothing matches.
const config::EmbeddedFile* find_file(std::span<const config::EmbeddedFile> files, std::string_view path) {
  for (const auto& f : files)
    if (f.path == path) return &f;
  return nullptr;
}

// The buffer is sized to the recorded uncompressed size up front. Decoding fails if the data needs
// more room, and a shorter result also counts as damage, so the size must match exactly.
std::expected<std::string, std::string> decompress(const config::EmbeddedFile& file) {
  std::string out(file.size, '\0');
  size_t size = out.size();
  auto result =
      BrotliDecoderDecompress(file.compressed.size(), reinterpret_cast<const uint8_t*>(file.compressed.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.size)
    return std::unexpected("embedded file " + std::string(file.path) + " is damaged");
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},       {".webp", "image/webp"},
      {".gif", "image/gif"},         {".ico", "image/x-icon"},      {".woff", "font/woff"},
      {".woff2", "font/woff2"},      {".ttf", "font/ttf"},          {".otf", "font/otf"},
      {".json", "application/json"}, {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".map", "application/json"},
  };
  auto dot = path.rfind('.');
  // Only a dot in the last segment counts, so "/a.b/readme" finds a '/' after the dot and is
  // served as octet-stream. The extension keeps its dot and is lowercased, so "/logo.PNG" maps to
  // image/png.
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
    std::string ext = core::ascii_lower(path.substr(dot));
    for (const auto& [e, type] : types)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

std::string merge_policy(std::string_view policy, std::string_view script_hash, std::string_view style_nonce) {
  std::vector<std::string> directives;
  // The condition start <= size makes the loop read the final segment. Empty pieces are dropped,
  // so "default-src 'self'; ; img-src *;" yields two directives.
  for (size_t start = 0; start <= policy.size();) {
    size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view d = policy.substr(start, end - start);
    while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    if (!d.empty()) directives.emplace_back(d);
    start = end + 1;
  }
  auto add = [&](std::string_view name, std::string_view source) {
    if (source.empty()) return;
    for (auto& d : directives)
      if (d.starts_with(name) && (d.size() == name.size() || d[name.size()] == ' ')) {
        d += " ";
        d += source;
        return;
      }
    directives.push_back(std::string(name) + " " + std::string(source));
  };
  add("script-src", script_hash);
  // For example, nonce "abc" adds 'nonce-abc' to style-src. An empty nonce adds nothing.
  if (!style_nonce.empty()) add("style-src", "'nonce-" + std::string(style_nonce) + "'");
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

Served serve(std::span<const config::EmbeddedFile> files, std::string_view path, std::string_view policy,
             std::string_view script_hash, std::string_view style_nonce) {
  Served s;
  s.policy = merge_policy(policy, script_hash, style_nonce);
  if (path.empty() || path == "/") path = "/index.html";
  const auto* file = find_file(files, path);
  auto body = file ? decompress(*file) : std::unexpected(std::string("not found"));
  if (!body) {
    s.status = file ? 500 : 404;
    s.content_type = "text/plain";
    s.body = file ? body.error() : "Not Found";
    return s;
  }
  s.content_type = content_type_for(path);
  s.body = std::move(*body);
  if (s.content_type == "text/html") {
    // Every occurrence is replaced, and an empty nonce simply removes the placeholder.
    for (size_t at; (at = s.body.find(k_style_nonce_placeholder)) != std::string::npos;)
      s.body.replace(at, k_style_nonce_placeholder.size(), style_nonce);
  }
  return s;
}

}  // namespace shell
