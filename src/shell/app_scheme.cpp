// app://localhost/ serves the embedded files under the page policy.
#include <gio/gio.h>

#include "shell/asset_server.h"
#include "shell/impl.h"

namespace shell {

namespace {

// Four random 32-bit words (16 bytes) are base64-encoded into a 24-character nonce, and a new one
// is made for each request, so each served page gets its own style nonce.
std::string fresh_nonce() {
  guint32 words[4];
  for (auto& w : words) w = g_random_int();
  g_autofree gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(words), sizeof words);
  return b64;
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Shell::Impl*>(data);
  const auto& ctx = impl->ctx;
  std::string path;
  // The path stays percent-encoded, so serve compares the raw path text against the table. A URI
  // that fails to parse leaves the path empty and ours false, which gives 404.
  g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, nullptr);
  bool ours = uri && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
  if (uri) path = g_uri_get_path(uri);
  // A host other than localhost gets a plain 404 that carries the policy unmerged, with no script
  // hash or nonce added.
  Served served = ours ? serve(ctx.files, path, ctx.csp, ctx.script_hash, fresh_nonce())
                       : Served{404, "text/plain", "Not Found", ctx.csp};

  g_autoptr(GBytes) bytes = g_bytes_new(served.body.data(), served.body.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(served.body.size()));
  // Only 200 and 404 get their usual reason phrase, so a 500 from a damaged file reads "Error".
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(served.status),
                                        served.status == 200   ? "OK"
                                        : served.status == 404 ? "Not Found"
                                                               : "Error");
  // Our text files are UTF-8 whatever shows them.
  bool text = served.content_type.starts_with("text/") || served.content_type == "image/svg+xml" ||
              served.content_type == "application/json";
  // For example, "text/css" goes out as "text/css; charset=utf-8", while "image/png" goes out
  // unchanged.
  std::string type = text ? served.content_type + "; charset=utf-8" : served.content_type;
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", served.policy.c_str());
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void Shell::Impl::register_app_scheme() {
  // The Impl is handed to every request as user data, and no destroy notify is given, so nothing
  // frees it here.
  webkit_web_context_register_uri_scheme(web_context, "app", on_app_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Without this an http page could frame or load our pages.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, "app");
  // Marking the scheme secure lets app pages count as secure in WebKit's checks rather than as
  // insecure content.
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
}

}  // namespace shell
