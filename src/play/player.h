#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "core/host.h"

namespace play {

// The origin of the platform's hosted browser games, with its final "/" (a build setting).
std::string player_origin();

// RFC 3986 unreserved bytes kept, every other byte as %XX in upper-case hex.
std::string percent_encode(std::string_view text);

// Whether the player window may embed this address: it begins with the player origin or
// with "http://localhost:" / "http://127.0.0.1:", and, read as a browser reads it, really
// names that host (a user part such as "http://localhost:@elsewhere/" does not pass).
bool player_url_allowed(std::string_view url);

// The page address of the player window for one game. `lang`, when it is "en" or "cz", is the
// language of the page that opened it: the player window has no settings of its own to read.
std::string player_page(std::string_view slug, std::string_view url, std::string_view game_id, std::string_view title,
                        std::string_view lang = {});

// The command: replaces the player window with one that plays this game.
std::expected<void, std::string> open_player(core::Host& host, const std::string& slug, const std::string& url,
                                             const std::string& game_id, const std::string& title,
                                             std::string_view lang = {});

}  // namespace play
