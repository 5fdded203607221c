#pragma once
// The response cache: the last 200 answer of each GET, one file per cache key in the data
// folder's "cache". Disposable: anything unreadable there counts as absent.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "store/store.h"

namespace api {

// "a_" signed out, "u_" signed in, then the request path exactly as received.
std::string cache_key(bool signed_in, std::string_view path);

// The key's readable form (its first 150 characters, ASCII letters and digits kept, every other
// character one '_'), then '.', the first 32 hex digits of the whole key's SHA-256, and ".json".
// The digest keeps keys that read alike (a-b and a_b, long queries with the same beginning)
// in files of their own.
std::filesystem::path cache_file(const store::Store& store, std::string_view key);

// The cached value, if its file can be read and parses as JSON.
std::optional<core::Json> read_cache(const store::Store& store, std::string_view key);

// Replaces the key's file atomically with `compact`, a value already written as compact JSON;
// writes run one at a time and a failure leaves the previous file.
void write_cache_text(const store::Store& store, std::string_view key, std::string_view compact);

}  // namespace api
