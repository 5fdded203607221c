#pragma once
// The updater's two requests: the release document and the package. https only; plain
// http to the loopback host exists for tests, which set it in the updater's settings.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

struct Transport {
  bool allow_loopback_http = false;
};

// Fine for the updater to fetch: https, or http to 127.0.0.1/localhost/[::1] when allowed.
std::expected<void, std::string> check_url(std::string_view url, const Transport& transport);

// GET with a 200 answer whose body is at most max_bytes.
std::expected<std::string, std::string> fetch_text(const std::string& url, const Transport& transport,
                                                   std::size_t max_bytes);

using Progress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// GET streamed into the descriptor; a non-200 answer is an error.
std::expected<void, std::string> download_to_fd(const std::string& url, const Transport& transport, int fd,
                                                const Progress& progress);

}  // namespace updater
