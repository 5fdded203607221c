#pragma once
// Device-code sign-in: the platform hands out a code, the user confirms it in the browser,
// and the page polls until the launcher's token arrives.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/host.h"
#include "core/json.h"
#include "store/store.h"

namespace api {

// HOSTNAME when set (even empty), else COMPUTERNAME, else empty.
std::string host_name();

// "Parlune app · linux", then " · {host}" unless the host name is empty.
std::string device_label(std::string_view host);

inline constexpr std::string_view k_offline_sign_in = "You’re offline – connect to sign in.";

// The device answer as received. Opens its verification address through `host` (may be null)
// unless PARLUNE_NO_BROWSER is set, and only when it is an http or https address.
std::expected<core::Json, std::string> auth_start(core::Host* host);

// The page ends the attempt on this failure (others it takes for a poll to try again).
inline constexpr std::string_view k_unsaved_sign_in = "Could not save the sign-in: ";

// {"status": "ok"|"pending"|"denied"|"expired"|"error"} and, with "ok", "user"; fails
// with k_unsaved_sign_in and the file system's text when the token cannot be saved.
std::expected<core::Json, std::string> auth_poll(store::Store& store, std::string_view device_code);

bool auth_status(const store::Store& store);

inline constexpr std::string_view k_sign_in_kept =
    "Could not remove the saved sign-in, so the next start signs in again: ";
inline constexpr std::string_view k_cache_kept = "Could not clear the account’s cached answers: ";

// Tells the platform (best effort), forgets the token and empties the response cache. Signed
// out for this run in every case; the text says what the data folder still holds (a user on
// a shared machine must not believe the account is gone from it).
std::optional<std::string> auth_logout(store::Store& store);

}  // namespace api
