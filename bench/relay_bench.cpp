// The relay's cost for a big catalogue answer, beside one parse of the same body.
//
//   relay_bench [GAMES]   (default 3000)
//
// Serves the catalogue from the stand-in platform on 127.0.0.1 and times, best of ROUNDS:
//   parse      one parse of the body (the least any relay must do)
//   transfer   the HTTP exchange alone (the client reading the whole body)
//   relay      the command `api`'s work end to end: request, parse, cache file, answer text
//   as value   the same answer built as a value and written out whole (the former way)
// and prints the relay's own part (relay - transfer) against one parse.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <stdlib.h>

#include "api/api_request.h"
#include "api/http_client.h"
#include "api/json_body.h"
#include "platform/platform.h"
#include "store/store.h"

namespace {

std::string catalogue(int games) {
  std::string out =
      R"J({"total":)J" + std::to_string(games) + R"J(,"genres":[{"id":"Action","ico":"💥","cz":"Akce"}],"games":[)J";
  for (int i = 0; i < games; ++i) {
    std::string n = std::to_string(i);
    if (i) out += ',';
    out +=
        R"J({"slug":"game-)J" + n + R"J(","title":"Game number )J" + n + R"J(","id":"id-)J" + n +
        R"J(","coverUrl":"https://cdn.parlune.test/covers/game-)J" + n +
        R"J(.webp","coverGradient":"linear-gradient(135deg, #3b1c7a, #ff2e88)","glyph":"🎮","genre":"Puzzle",)J"
        R"J("free":false,"price":"€9.99","platforms":["LINUX","WINDOWS","WEB"],"gameOfWeek":false,)J"
        R"J("tagline":"A small game about big things, told in pixels.","studio":{"name":"Night Owl Studio","slug":"night-owl"},)J"
        R"J("rating":4.5,"reviews":)J" +
        n +
        R"J(,"tags":["pixel","cozy","short"],"releasedAt":"2024-05-01T12:00:00Z",)J"
        R"J("description":"A quiet puzzle game about lighthouses, tides and the keepers who wait for ships that may never come.")J"
        R"J(})J";
  }
  return out + "]}";
}

double best_ms(int rounds, const std::function<void()>& work) {
  double best = 1e18;
  for (int i = 0; i < rounds; ++i) {
    auto s = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double, std::milli> t = std::chrono::steady_clock::now() - s;
    best = std::min(best, t.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int games = argc > 1 ? std::atoi(argv[1]) : 3000;
  int rounds = std::getenv("ROUNDS") ? std::atoi(std::getenv("ROUNDS")) : 7;
  std::string body = catalogue(games);

  char folder[] = "/tmp/parlune-relay-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::filesystem::path dir(folder);
  testing_support::Platform platform;
  platform.route("GET", "/api/launcher/catalog", testing_support::Answer::json(body));
  setenv("PARLUNE_API", platform.base().c_str(), 1);
  auto store = store::Store::load(dir / "data", dir / "library");
  const std::string path = "/api/launcher/catalog?q=";

  std::size_t sink = 0;
  double parse = best_ms(rounds, [&] { sink += api::parse_body(body)->size(); });
  double transfer = best_ms(rounds, [&] {
    api::HttpRequest request;
    request.method = "GET";
    request.url = platform.url(path);
    sink += api::http_client().send(request).body.size();
  });
  std::string text;
  double relay = best_ms(rounds, [&] { text = api::api_reply_text("GET", path, std::nullopt, *store); });
  double value = best_ms(rounds, [&] {
    sink += core::to_compact(api::to_json(api::api_request("GET", path, std::nullopt, *store))).size();
  });
  if (text != core::to_compact(api::to_json(api::api_request("GET", path, std::nullopt, *store)))) {
    std::puts("relay: the answer's bytes differ from the reply written whole");
    return 1;
  }
  double own = relay - transfer;
  double ratio = own / parse;
  std::printf("relay:   %d games, body %.1f MB; best of %d (sink %zu)\n", games, body.size() / 1e6, rounds, sink % 10);
  std::printf("         parse %.1f ms | transfer %.1f ms | relay %.1f ms | as value %.1f ms\n", parse, transfer, relay,
              value);
  std::printf("         relay's own part %.1f ms = %.2f x one parse (target <= 2: %s); as value's own part %.2f x\n",
              own, ratio, ratio <= 2 ? "ok" : "MISSED", (value - transfer) / parse);
  std::filesystem::remove_all(dir);
  return ratio <= 2 ? 0 : 1;
}
