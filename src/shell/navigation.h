#pragma once
// Where a window's web view may go. The top frame of every window stays on the app scheme;
// only frames may show other documents, and only those the page policy's frame-src admits.
#include <string_view>

namespace shell {

// Every address of our own pages starts so.
inline constexpr char k_app_root[] = "app://localhost/";
inline constexpr std::string_view k_app_origin{k_app_root, sizeof k_app_root - 2};

// A source of a policy (e.g. "https://host", "http://localhost:*") admits the address.
bool source_matches(std::string_view source, std::string_view url);

// Whether a navigation to `url` may start at all. WebKit does not say at this point which
// frame a navigation is for, so an address a frame may show passes here; the top frame is
// held to the app scheme again at the response.
bool may_start_navigation(std::string_view url, std::string_view policy);

}  // namespace shell
