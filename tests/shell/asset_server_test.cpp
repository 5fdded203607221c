/*
 * Tests shell::serve, shell::decompress, shell::merge_policy and shell::content_type_for against a
 * small in-memory table of Brotli-compressed embedded files. The expectations show serve looking a
 * path up exactly and decompressing it with a size check. It also picks the type by extension,
 * replaces the nonce placeholder in the start page, and returns the base policy merged with the
 * script hash and style nonce.
 */
#include "shell/asset_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sizes the buffer to Brotli's worst-case bound plus slack, then shrinks it to the size the
// encoder writes back through size. Compression uses quality 5 and the default window.
std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A small table of real compressed files, plus one whose stored bytes are broken.
struct Table {
  std::vector<std::string> blobs;
  std::vector<config::EmbeddedFile> files;
  Table() {
    // The placeholder appears twice so the test can see that every occurrence is replaced.
    add("/index.html", "<style nonce=\"__SHELL_STYLE_NONCE__\">a{}</style><p nonce=\"__SHELL_STYLE_NONCE__\">");
    add("/assets/index-B7.js", std::string("export const x = 1;\n") + std::string(5000, 'x'));
    // The explicit length 5 keeps the embedded NUL bytes in the content.
    add("/assets/bin.woff2", std::string("\0\1\2\3\xff", 5));
    blobs.push_back("not brotli at all");
    // Declared size 10, while the stored text is not Brotli at all.
    files.push_back({"/broken.css", blobs.back(), 10});
    // Links every added file to its blob once all blobs are pushed; the last entry, /broken.css,
    // was linked when it was added.
    for (size_t i = 0; i + 1 < files.size(); ++i) files[i].compressed = blobs[i];
  }
  void add(const char* path, const std::string& data) {
    blobs.reserve(8);
    blobs.push_back(compress(data));
    files.push_back({path, {}, data.size()});
  }
};

const char* k_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'";

TEST(Serve, FilesAnswerTheirExactBytesAndType) {
  Table t;
  // The arguments after the path are the base policy, the script hash source and the style nonce.
  auto js = shell::serve(t.files, "/assets/index-B7.js", k_policy, "'sha256-x'", "n1");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.content_type, "text/javascript");
  EXPECT_EQ(js.body, std::string("export const x = 1;\n") + std::string(5000, 'x'));
  auto font = shell::serve(t.files, "/assets/bin.woff2", k_policy, "", "n1");
  EXPECT_EQ(font.body, std::string("\0\1\2\3\xff", 5));
  EXPECT_EQ(font.content_type, "font/woff2");
}

TEST(Serve, StartPageGetsTheNonceEverywhereItIsAsked) {
  Table t;
  // The root, the empty path and /index.html all give the start page.
  for (const char* path : {"/", "", "/index.html"}) {
    auto page = shell::serve(t.files, path, k_policy, "'sha256-x'", "abc123");
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_EQ(page.content_type, "text/html");
    EXPECT_EQ(page.body, "<style nonce=\"abc123\">a{}</style><p nonce=\"abc123\">");
    // The nonce joins style-src as 'nonce-abc123' and the hash joins script-src, each after the
    // existing sources.
    EXPECT_EQ(page.policy,
              "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-abc123'; script-src 'self' 'sha256-x'");
  }
}

TEST(Serve, UnknownAndDamagedFiles) {
  Table t;
  // Lookup is exact: no trailing-slash or directory form, no case folding and no dot-segment
  // resolution.
  for (const char* path : {"/nope.js", "/assets/", "/index.html/", "/INDEX.HTML", "/../index.html"}) {
    auto s = shell::serve(t.files, path, k_policy, "", "n");
    EXPECT_EQ(s.status, 404) << path;
    // Even a 404 carries a policy.
    EXPECT_FALSE(s.policy.empty()) << path;
  }
  auto broken = shell::serve(t.files, "/broken.css", k_policy, "", "n");
  // Stored bytes that do not decompress give 500 with the path named in the body.
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(broken.body, "embedded file /broken.css is damaged");
}

TEST(Decompress, SizeMismatchIsDamage) {
  std::string blob = compress("hello");
  config::EmbeddedFile f{"/a.txt", blob, 4};
  // "hello" is 5 bytes, so a declared size of 4 is refused even though the data decodes.
  EXPECT_FALSE(shell::decompress(f));
  f.size = 5;
  EXPECT_EQ(shell::decompress(f).value(), "hello");
}

TEST(MergePolicy, AddsToTheRightDirectivesOrAppendsThem) {
  // Only the exact directive name matches: script-src-elem is left alone and the hash joins
  // script-src.
  EXPECT_EQ(shell::merge_policy("script-src-elem 'none'; script-src 'self'", "'sha256-h'", ""),
            "script-src-elem 'none'; script-src 'self' 'sha256-h'");
  // Absent directives are appended, script-src before style-src; default-src itself is not
  // extended.
  EXPECT_EQ(shell::merge_policy("default-src 'self'", "'sha256-h'", "n"),
            "default-src 'self'; script-src 'sha256-h'; style-src 'nonce-n'");
  // An empty hash and nonce add nothing, and empty directives and trailing separators are dropped.
  EXPECT_EQ(shell::merge_policy("default-src 'self';; ", "", ""), "default-src 'self'");
}

TEST(ContentType, ByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/a/b.js", "text/javascript"},
      {"/x.mjs", "text/javascript"},
      {"/s.css", "text/css"},
      {"/i.svg", "image/svg+xml"},
      {"/f.woff", "font/woff"},
      {"/f.WOFF2", "font/woff2"},
      {"/p.png", "image/png"},
      {"/d.json", "application/json"},
      {"/noext", "application/octet-stream"},
      {"/dir.v1/file", "application/octet-stream"},
  };
  // Extensions match regardless of case (WOFF2), and a dot in a directory name is not taken as an
  // extension.
  for (const auto& [path, type] : cases) EXPECT_EQ(shell::content_type_for(path), type) << path;
}

}  // namespace
