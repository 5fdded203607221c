/*
 * Builds the compiled-in application context once. Identity and package data come from build
 * constants. It defines the single "main" window, the content security policy with the player
 * origin as a frame source, the updater settings and an optional default icon. It also takes in
 * the embedded web files and the access lists.
 */
#include "config/context.h"

#include "core/build_config.h"

namespace config {

// Generated at build time from the web build, the shell's page script and icons/.
std::span<const EmbeddedFile> embedded_files();
extern const std::string_view k_script_hash;
extern const std::string_view k_default_icon_rgba;

std::string origin_of(std::string_view address) {
  auto scheme = address.find("://");
  if (scheme == std::string_view::npos) return std::string(address);
  // With no slash, find gives npos and substr keeps the whole address.
  auto path = address.find('/', scheme + 3);
  return std::string(address.substr(0, path));
}

std::string content_security_policy(std::string_view player_origin) {
  return "default-src 'self'; "
         "img-src 'self' https: data: blob:; "
         "media-src 'self' https:; "
         "style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; "
         "script-src 'self'; "
         "connect-src ipc: http://ipc.localhost; "
         "frame-src " +
         origin_of(player_origin) + " http://localhost:* http://127.0.0.1:*";
}

Context build_context() {
  Context ctx;
  ctx.identity = {"Parlune", core::build::k_version, core::build::k_identifier};
  ctx.package = {"Parlune", core::build::k_version, "Parlune", "Parlune \u2013 indie game launcher"};

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Parlune";
  main.width = 1280;
  main.height = 800;
  main.min_width = 940;
  main.min_height = 600;
  main.center = true;
  main.decorations = false;
  main.background = Rgba{0x0B, 0x0B, 0x14, 0xFF};
  ctx.windows.push_back(main);

  ctx.csp = content_security_policy(core::build::k_player_origin);
  ctx.script_hash = std::string(k_script_hash);
  ctx.updater = {{core::build::k_update_endpoint}, core::build::k_updater_pubkey, "passive"};
  // The icon is used only when its bytes fill exactly 32 by 32 RGBA pixels, 4096 bytes; otherwise
  // default_icon stays empty.
  if (k_default_icon_rgba.size() == 32 * 32 * 4) ctx.default_icon = Icon{32, 32, k_default_icon_rgba};
  ctx.files = embedded_files();
  ctx.app_acl = app_manifest();
  ctx.allow_lists = build_allow_lists();
  return ctx;
}

}  // namespace config
