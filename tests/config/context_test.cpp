/*
 * Checks the context that build_context assembles: the app identity, the single main window's
 * geometry and flags, the updater endpoint, the allow lists and manifest, the script hash, the
 * optional icon and the embedded web files. It also pins the content security policy text built
 * from a player URL and the origin_of helper that derives its origin. The embedded files are
 * compared with the web build folder named by PARLUNE_DIST_DIR.
 */
#include "config/context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "shell/asset_server.h"
#include "support/temp_dir.h"

namespace {

TEST(Context, IdentityWindowAndUpdater) {
  auto ctx = config::build_context();
  EXPECT_EQ(ctx.identity.product_name, "Parlune");
  EXPECT_EQ(ctx.identity.version, "1.0.0");
  EXPECT_EQ(ctx.identity.identifier, "com.parlune.app");
  EXPECT_EQ(ctx.package.description, "Parlune \u2013 indie game launcher");

  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Parlune");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1280, 800));
  EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(940, 600));
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.decorations);
  ASSERT_TRUE(w.background);
  EXPECT_EQ(std::tuple(w.background->r, w.background->g, w.background->b, w.background->a),
            std::tuple(0x0B, 0x0B, 0x14, 0xFF));
  EXPECT_TRUE(w.visible && w.create && w.resizable);
  EXPECT_FALSE(w.fullscreen || w.maximized);

  ASSERT_EQ(ctx.updater.endpoints.size(), 1u);
  EXPECT_TRUE(ctx.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(ctx.updater.endpoints[0].ends_with("/launcher/latest.json"));
  EXPECT_EQ(ctx.updater.install_mode, "passive");
  // These counts match the acl tests, tying the context to the same lists and manifest.
  EXPECT_EQ(ctx.allow_lists.keys_for("main").size(), 125u);
  EXPECT_EQ(ctx.app_acl.permissions.size(), 38u);
}

TEST(Context, PolicyText) {
  EXPECT_EQ(config::content_security_policy("https://play.parlune.com/"),
            "default-src 'self'; img-src 'self' https: data: blob:; media-src 'self' https:; "
            "style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'; "
            "connect-src ipc: http://ipc.localhost; "
            "frame-src https://play.parlune.com http://localhost:* http://127.0.0.1:*");
  EXPECT_EQ(config::content_security_policy("https://play.parlune.com/").size(), 267u);
  EXPECT_EQ(config::origin_of("https://play.example:8443/games/"), "https://play.example:8443");
  EXPECT_EQ(config::origin_of("https://play.example"), "https://play.example");
}

// 53 characters: the 8-character 'sha256- prefix, a 44-character base64 SHA-256 digest ending in
// one = pad, and the closing quote.
TEST(Context, ScriptHashIsOneSha256Source) {
  auto ctx = config::build_context();
  EXPECT_EQ(ctx.script_hash.size(), 53u);
  EXPECT_TRUE(ctx.script_hash.starts_with("'sha256-"));
  EXPECT_TRUE(ctx.script_hash.ends_with("='"));
}

// 32 × 32 pixels × 4 bytes per RGBA pixel = 4096 bytes; a build without the icon file skips the
// test.
TEST(Context, DefaultIconIs32By32Rgba) {
  auto ctx = config::build_context();
  if (!ctx.default_icon) GTEST_SKIP() << "built without icons/32x32.rgba";
  EXPECT_EQ(ctx.default_icon->width, 32);
  EXPECT_EQ(ctx.default_icon->height, 32);
  EXPECT_EQ(ctx.default_icon->rgba.size(), 4096u);
}

// The table holds every file of the web build, byte for byte, and nothing else.
TEST(EmbeddedFiles, MatchTheWebBuildExactly) {
  namespace fs = std::filesystem;
  // Each embedded path is the file's path relative to the build folder with a leading slash; equal
  // counts plus a matching file for every entry mean no entry is extra, and compressed data may
  // exceed the original size by at most 16 bytes.
  auto ctx = config::build_context();
  std::map<std::string, std::string> on_disk;
  for (const auto& e : fs::recursive_directory_iterator(PARLUNE_DIST_DIR))
    if (e.is_regular_file())
      on_disk["/" + fs::relative(e.path(), PARLUNE_DIST_DIR).generic_string()] = testing_support::read_file(e.path());
  ASSERT_FALSE(on_disk.empty());
  ASSERT_EQ(ctx.files.size(), on_disk.size());
  for (const auto& f : ctx.files) {
    ASSERT_TRUE(on_disk.count(std::string(f.path))) << f.path;
    auto bytes = shell::decompress(f);
    ASSERT_TRUE(bytes) << f.path;
    EXPECT_EQ(*bytes, on_disk[std::string(f.path)]) << f.path;
    EXPECT_LE(f.compressed.size(), f.size + 16) << f.path;
  }
  // index.html must be present, since the main window's url names it.
  EXPECT_TRUE(on_disk.count("/index.html"));
}

}  // namespace
