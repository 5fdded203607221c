/*
 * Puts a fake game platform on a testing_support::Platform: one State, seeded with built-in games,
 * friends and notifications. It sits behind routes for device sign-in, home, catalogue, game
 * details and Linux manifests, wishlist, library, friends, user search, achievements and playtime.
 * Every handler goes through guarded, which holds the State's mutex for the whole call, and
 * signed_in_only handlers first answer 401 without a bearer token carrying the dev prefix. The
 * game list is rebuilt on each request from the built-in entries plus the subfolders of the
 * configured game folders. Those subfolders' game.json files override fields, and their files
 * yield a manifest and are served under /files/. User data is kept only in memory.
 */
#include "demo.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/text.h"

namespace devplatform {

namespace {

using Json = nlohmann::json;
using testing_support::Answer;
using testing_support::Received;

// Tokens issued by the token route begin with this, and signed_in checks only this prefix after
// "Bearer ", so any such string passes as a session.
constexpr const char* k_token_prefix = "plt_dev_";

// Every JSON answer goes through ok, and error wraps its text as {"error": text} so clients read
// failures from one field.
Answer ok(const Json& body, int status = 200) { return Answer::json(body.dump(), status); }
Answer error(int status, const std::string& text) { return ok(Json{{"error", text}}, status); }

// Seconds since the epoch, used for unlockedAt and for notification and activity times.
std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Takes the catalogue's JSON strings as they are.
std::string lower(const std::string& s) { return core::ascii_lower(s); }

// Returns two lowercase hex digits per byte, so random_hex(16) gives 32 characters. The static
// engine is seeded once and shared by every caller, which is why the mutex serialises it.
std::string random_hex(std::size_t bytes) {
  static std::mutex mutex;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard lock(mutex);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    auto b = static_cast<unsigned>(rng() & 255);
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// Form decoding of one query value: '+' is a blank, %XX a byte.
std::string form_decode(std::string_view s) {
  std::string out;
  // A '%' followed by two hex digits becomes that byte, and any other '%' is kept as is; for
  // example "a+b%41%zz" decodes to "a bA%zz".
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::map<std::string, std::string> query_values(const std::string& query) {
  // Splits on '&' and decodes each key and value. A part without '=' maps to an empty value, empty
  // parts such as those from "&&" are skipped, and a repeated key keeps its last value. Example:
  // "q=nebula+drift&platform=LINUX%2CWEB" gives q = "nebula drift" and platform = "LINUX,WEB".
  // Looping while start <= size still reads the part after the last '&'.
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    std::string_view part =
        std::string_view(query).substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!part.empty()) {
      auto eq = part.find('=');
      out[form_decode(part.substr(0, eq))] = eq == std::string_view::npos ? "" : form_decode(part.substr(eq + 1));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

std::optional<std::string> file_sha256(const std::filesystem::path& file) {
  // Hashes in 1 MiB reads, adding each read's gcount so the final short read counts too, and
  // returns the 64-character lowercase hex digest; a file that cannot be opened gives nullopt.
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buf(1 << 20);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0) EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// A build id in the platform's five-group form, stable for the same file.
std::string build_id_from(const std::string& sha) {
  // Cuts the first 32 hex digits into groups of 8, 4, 4, 4 and 12, so a hash starting
  // "aaaaaaaabbbbccccddddeeeeeeeeeeee" becomes "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"; the same
  // file always gets the same id.
  return sha.substr(0, 8) + "-" + sha.substr(8, 4) + "-" + sha.substr(12, 4) + "-" + sha.substr(16, 4) + "-" +
         sha.substr(20, 12);
}

// Builds one game card with the id "game-" plus the slug, version 1.0.0 and no cover or web
// address. The price is null whenever free is true, whatever price was passed.
Json game(const char* slug, const char* title, const char* genre, Json platforms, bool free, const char* price,
          const char* gradient, const char* glyph, const char* tagline, const char* studio) {
  return Json{{"id", std::string("game-") + slug},
              {"slug", slug},
              {"title", title},
              {"coverUrl", nullptr},
              {"coverGradient", gradient},
              {"glyph", glyph},
              {"genre", genre},
              {"free", free},
              {"price", free ? Json(nullptr) : Json(price)},
              {"platforms", std::move(platforms)},
              {"gameOfWeek", false},
              {"tagline", tagline},
              {"studio", studio},
              {"staffPick", false},
              {"version", "1.0.0"},
              {"webUrl", nullptr}};
}

// unlockedAt stays null here, and all_games fills it for achievements recorded in State::unlocked.
Json achievement(const char* id, const char* name, const char* description, int points, double pct,
                 bool hidden = false) {
  return Json{{"id", id},         {"name", name},          {"description", description}, {"iconUrl", ""},
              {"hidden", hidden}, {"unlockedAt", nullptr}, {"points", points},           {"globalPct", pct}};
}

// The order matters: home takes its new releases from the end of this list, and only the first
// entry is flagged as game of the week.
Json built_in_games() {
  Json games = Json::array();
  Json g =
      game("nebula-drift", "Nebula Drift", "Racing", {"LINUX", "WINDOWS"}, true, nullptr,
           "linear-gradient(135deg,#3a1c71,#d76d77,#ffaf7b)", "ND", "Race the rings of a dying star.", "Comet Forge");
  g["gameOfWeek"] = true;
  g["staffPick"] = true;
  g["achievements"] = {achievement("first-lap", "First lap", "Finish one race.", 10, 81.5),
                       achievement("photon", "Photon finish", "Win by less than 0.1 s.", 50, 7.2),
                       achievement("secret-ring", "The hidden ring", "Find the ring nobody sees.", 100, 1.1, true)};
  games.push_back(g);

  g = game("lantern-keep", "Lantern Keep", "Puzzle", {"LINUX"}, false, "4.99",
           "linear-gradient(135deg,#0f2027,#203a43,#2c5364)", "LK", "Keep the light, solve the tower.", "Moth & Wick");
  g["staffPick"] = true;
  g["achievements"] = {achievement("lit", "Lit", "Light the first lantern.", 10, 92.0)};
  games.push_back(g);

  g = game("orbit-garden", "Orbit Garden", "Simulation", {"WEB"}, true, nullptr,
           "linear-gradient(135deg,#134e5e,#71b280)", "OG", "Grow a garden on a tiny moon.", "Small Orbit");
  g["webUrl"] = "https://play.parlune.com/orbit-garden/";
  g["achievements"] = {achievement("sprout", "Sprout", "Plant a seed.", 5, 97.3)};
  games.push_back(g);

  g = game("pixel-hollow", "Pixel Hollow", "Platformer", {"LINUX", "WEB"}, true, nullptr,
           "linear-gradient(135deg,#42275a,#734b6d)", "PH", "Jump down the hollow, one pixel at a time.", "Hollow Bit");
  g["webUrl"] = "https://play.parlune.com/pixel-hollow/";
  games.push_back(g);

  g = game("tidebreak", "Tidebreak", "Action", {"WINDOWS", "MAC"}, false, "12.00",
           "linear-gradient(135deg,#1e3c72,#2a5298)", "TB", "Break the tide before it breaks you.", "Undertow");
  games.push_back(g);

  g = game("quiet-signal", "Quiet Signal", "Adventure", {"WEB"}, true, nullptr,
           "linear-gradient(135deg,#232526,#414345)", "QS", "Follow a signal nobody else can hear.", "Static Room");
  g["webUrl"] = "https://play.parlune.com/quiet-signal/";
  games.push_back(g);

  // Fields all built-in games share are added after the list is built, and games given no
  // achievements get an empty array so handlers can iterate them.
  for (auto& x : games) {
    x["description"] = std::string(x["tagline"]) +
                       "\n\nA demo game of the development platform. Nothing here is real, but every field is "
                       "shaped like the platform's own.";
    x["screenshots"] = Json::array();
    x["reviews"] = {{{"user", {{"displayName", "Ada"}}}, {"rating", 5}, {"body", "Lovely."}},
                    {{"user", {{"displayName", "Linus"}}}, {"rating", 4}, {"body", "Runs fine here."}}};
    x["tags"] = {x["genre"], "Demo"};
    x["url"] = "https://parlune.com/games/" + std::string(x["slug"]);
    x["builds"] = Json::array();
    if (!x.contains("achievements")) x["achievements"] = Json::array();
  }
  return games;
}

Json user(const char* id, const char* name, const char* username, bool online, const char* color) {
  return Json{{"id", id},         {"displayName", name}, {"username", username},
              {"online", online}, {"avatarUrl", ""},     {"avatarColor", color}};
}

// The fields of a list card; description, builds, achievements and reviews stay out of the home,
// catalogue and library answers.
const std::vector<std::string> k_summary_keys = {"id",         "slug",    "title", "coverUrl", "coverGradient",
                                                 "glyph",      "genre",   "free",  "price",    "platforms",
                                                 "gameOfWeek", "tagline", "studio"};

// Holds everything the routes share. Handlers reach it only through guarded, so the mutex is held
// while any field is read or changed.
struct State {
  Options options;
  std::string base;  // the platform's own address, for URLs in answers

  std::mutex mutex;
  // Only the built-in list; all_games derives the full list from it on each call and never writes
  // it back.
  Json games;  // built-in details, by position
  struct Device {
    int polls = 0;
    bool confirmed = false;
  };
  // Maps each issued device code to its poll count and page confirmation, until the token route
  // erases it.
  std::map<std::string, Device> devices;
  std::set<std::string> wishlist;                         // game ids
  std::map<std::string, std::int64_t> playtime;           // game id -> seconds
  std::map<std::string, std::set<std::string>> unlocked;  // game id -> achievement ids
  Json notifications = Json::array();
  Json friends = Json::array();
  Json incoming = Json::array();
  Json outgoing = Json::array();
  Json people = Json::array();

  // Checks only that the header starts with "Bearer " and the token prefix, and never compares the
  // rest with issued tokens.
  bool signed_in(const Received& r) const {
    auto auth = r.header("authorization");
    return auth && auth->starts_with(std::string("Bearer ") + k_token_prefix);
  }

  // Every game: the built-in ones and those of the game folders, with game.json laid over them.
  Json all_games() {
    // Starts from a copy of the built-in list. Each subfolder of every game folder becomes a game
    // with that slug; it is added with local defaults unless a game with that slug already exists.
    // Its game.json, when it parses to an object, then overwrites any field, and a manifest
    // replaces builds with one LINUX build and sets version. A folder that cannot be listed is
    // skipped through the error code.
    Json out = games;
    for (const auto& dir : options.game_dirs) {
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (!entry.is_directory()) continue;
        std::string slug = entry.path().filename().string();
        Json extra = Json::object();
        if (std::ifstream in(entry.path() / "game.json"); in) {
          // Parsing without exceptions turns malformed JSON into a discarded value, which is not
          // an object and is replaced by an empty one.
          extra = Json::parse(in, nullptr, false);
          if (!extra.is_object()) extra = Json::object();
        }
        auto it = std::ranges::find_if(out, [&](const Json& g) { return g["slug"] == slug; });
        if (it == out.end()) {
          Json g = game("", "", "Demo", {"LINUX"}, true, nullptr, "linear-gradient(135deg,#355c7d,#6c5b7b)", "",
                        "A game from the local game folder.", "Local build");
          g["id"] = "game-" + slug;
          g["slug"] = slug;
          g["title"] = slug;
          // The glyph is the slug's first two characters, lowercased, or one character for a
          // one-character slug.
          g["glyph"] = lower(slug.substr(0, 2));
          g["description"] = "A game from the local game folder.";
          g["screenshots"] = g["reviews"] = g["achievements"] = Json::array();
          g["tags"] = {"Demo"};
          g["url"] = "https://parlune.com/games/" + slug;
          out.push_back(g);
          it = out.end() - 1;
        }
        for (auto& [k, v] : extra.items()) (*it)[k] = v;
        if (auto m = manifest_of(slug, *it)) {
          (*it)["builds"] = {{{"id", (*m)["buildId"]},
                              {"platform", "LINUX"},
                              {"version", (*m)["version"]},
                              {"sizeBytes", (*m)["sizeBytes"]}}};
          (*it)["version"] = (*m)["version"];
        }
      }
    }
    // Per-user fields come last so they reflect the in-memory state; unlockedAt becomes the
    // current time on each call, not the moment of unlocking.
    for (auto& g : out) {
      std::string id = g["id"];
      g["wishlisted"] = wishlist.contains(id);
      g["playtimeSeconds"] = playtime.contains(id) ? playtime[id] : 0;
      for (auto& a : g["achievements"])
        if (unlocked[id].contains(a["id"])) a["unlockedAt"] = now();
    }
    return out;
  }

  // A slug counts only if it is non-empty, has no slash and does not start with a dot, which also
  // refuses "..". The first game folder with a regular manifest.json under that name wins.
  std::optional<std::filesystem::path> game_folder(const std::string& slug) const {
    if (slug.empty() || slug.starts_with('.') || slug.find('/') != std::string::npos) return std::nullopt;
    for (const auto& dir : options.game_dirs) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(dir / slug / "manifest.json", ec)) return dir / slug;
    }
    return std::nullopt;
  }

  std::optional<Json> manifest_of(const std::string& slug, const Json& details) const {
    // Reads the folder's manifest.json and fills what it lacks, keeping any field it already sets.
    // Without a url, the first regular file other than the two JSON files is taken, in directory
    // order. A url without "://" names a local file; it is rewritten to base +
    // "/files/<slug>/<name>" to match serve_folder, and size, hash, build id, archive kind and
    // file name come from that file. Example: a folder with manifest.json {} and game.tgz gets
    // archive "tar.gz" and fileName "game.tgz".
    auto folder = game_folder(slug);
    if (!folder) return std::nullopt;
    std::ifstream in(*folder / "manifest.json");
    Json m = Json::parse(in, nullptr, false);
    if (!m.is_object()) return std::nullopt;

    std::string url = m.value("url", "");
    if (url.empty()) {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(*folder, ec)) {
        auto name = e.path().filename().string();
        if (e.is_regular_file() && name != "manifest.json" && name != "game.json") {
          url = name;
          break;
        }
      }
    }
    std::optional<std::filesystem::path> file;
    if (!url.empty() && url.find("://") == std::string::npos) {
      file = *folder / url;
      url = base + "/files/" + slug + "/" + url;
    }
    m["url"] = url;
    if (file) {
      std::error_code ec;
      if (!m.contains("sizeBytes")) {
        auto size = std::filesystem::file_size(*file, ec);
        if (!ec) m["sizeBytes"] = size;
      }
      auto sha = file_sha256(*file);
      if (!m.contains("sha256") && sha) m["sha256"] = *sha;
      if (!m.contains("buildId") && sha) m["buildId"] = build_id_from(*sha);
      if (!m.contains("archive")) {
        std::string name = file->filename().string();
        if (name.ends_with(".zip"))
          m["archive"] = "zip";
        else if (name.ends_with(".tar.gz") || name.ends_with(".tgz"))
          m["archive"] = "tar.gz";
        else
          m["archive"] = "";
      }
      if (!m.contains("fileName")) m["fileName"] = file->filename().string();
    }
    // Reached only without a hash, as for an absolute url or an unreadable file; the random tail
    // differs on each call, so such a build id changes between requests.
    if (!m.contains("buildId")) m["buildId"] = "00000000-0000-0000-0000-" + random_hex(6);
    if (!m.contains("gameId")) m["gameId"] = details.value("id", "game-" + slug);
    if (!m.contains("title")) m["title"] = details.value("title", slug);
    if (!m.contains("version")) m["version"] = details.value("version", "1.0.0");
    if (!m.contains("launch")) m["launch"] = "";
    return m;
  }

  // Copies only the listed fields the game has, plus playtimeSeconds when all_games added it.
  static Json summary(const Json& g) {
    Json s = Json::object();
    for (const auto& k : k_summary_keys)
      if (g.contains(k)) s[k] = g[k];
    if (g.contains("playtimeSeconds")) s["playtimeSeconds"] = g["playtimeSeconds"];
    return s;
  }

  // Points are ten per unlocked achievement, whatever each achievement's points field says, and
  // unread counts notifications whose read flag is false.
  Json me() const {
    Json u = user("user-demo", "Demo Player", "demo", true, "#7c5cff");
    u["profileUrl"] = "https://parlune.com/u/demo";
    int unread = 0;
    for (const auto& n : notifications)
      if (!n["read"].get<bool>()) ++unread;
    std::size_t achievements = 0;
    for (const auto& [_, ids] : unlocked) achievements += ids.size();
    return Json{{"user", u}, {"unread", unread}, {"achievements", achievements}, {"points", achievements * 10}};
  }
};

// The pending requester in incoming is also the third entry of people, where the friends route
// looks ids up, so accepting works. Notification times are relative to the moment of seeding.
void seed(State& s) {
  s.games = built_in_games();
  Json ada = user("user-ada", "Ada", "ada", true, "#ff6b6b");
  ada["nowPlaying"] = {{"title", "Nebula Drift"}};
  Json linus = user("user-linus", "Linus", "linus", false, "#4ecdc4");
  linus["nowPlaying"] = nullptr;
  s.friends = {ada, linus};
  s.incoming = {user("user-grace", "Grace", "grace", true, "#ffd93d")};
  s.outgoing = Json::array();
  s.people = {ada, linus, s.incoming[0], user("user-alan", "Alan", "alan", false, "#6a4c93"),
              user("user-hedy", "Hedy", "hedy", true, "#1982c4")};
  s.notifications = {
      {{"id", "n-1"},
       {"type", "FRIEND_REQUEST"},
       {"read", false},
       {"actor", {{"displayName", "Grace"}}},
       {"at", now() - 3600}},
      {{"id", "n-2"},
       {"type", "ACHIEVEMENT"},
       {"read", true},
       {"data", {{"name", "First lap"}, {"game", "Nebula Drift"}, {"points", 10}, {"icon", ""}}},
       {"at", now() - 86400}},
  };
}

// A body that is not JSON becomes null, and callers check is_object before reading fields.
Json body_of(const Received& r) {
  Json b = Json::parse(r.body, nullptr, false);
  return b.is_discarded() ? Json(nullptr) : b;
}

}  // namespace

// Each handler holds a copy of the shared_ptr, so the State lives as long as the routes; seeding
// finishes before any route is added.
void install(testing_support::Platform& platform, Options options) {
  auto s = std::make_shared<State>();
  s->options = std::move(options);
  s->base = platform.base();
  seed(*s);
  using H = testing_support::Handler;
  // Runs the wrapped handler with the State's mutex held for its whole length, including the disk
  // reads of all_games.
  auto guarded = [s](auto fn) -> H {
    return [s, fn](const Received& r) {
      std::lock_guard lock(s->mutex);
      return fn(*s, r);
    };
  };
  // Checks the token inside the lock and answers 401 unauthorized before the wrapped handler runs.
  auto signed_in_only = [guarded](auto fn) -> H {
    return guarded([fn](State& st, const Received& r) {
      if (!st.signed_in(r)) return error(401, "unauthorized");
      return fn(st, r);
    });
  };

  // Sign-in: the device code confirms itself after a few polls, or at once when its page is opened.
  platform.route("POST", "/api/launcher/auth/device", guarded([](State& st, const Received&) {
                   // The device code is 32 hex digits. The user code is two random bytes, a dash
                   // and two more, uppercased by the loop into a form like "3FA0-9C1B".
                   std::string code = random_hex(16);
                   std::string user_code = lower(random_hex(2)) + "-" + random_hex(2);
                   for (char& c : user_code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                   st.devices[code] = {};
                   return ok(Json{{"device_code", code},
                                  {"user_code", user_code},
                                  {"verification_uri", st.base + "/device"},
                                  {"verification_uri_complete", st.base + "/device?code=" + code},
                                  {"expires_in", 600},
                                  {"interval", 2}});
                 }));
  // Opening the complete verification page confirms the code at once, and an unknown code answers
  // 404.
  platform.route("GET", "/device", guarded([](State& st, const Received& r) {
                   auto code = query_values(r.query)["code"];
                   auto it = st.devices.find(code);
                   if (it == st.devices.end())
                     return Answer::text("<h1>Unknown or expired code</h1>", "text/html", 404);
                   it->second.confirmed = true;
                   return Answer::text("<h1>Signed in</h1><p>Return to the launcher.</p>", "text/html");
                 }));
  platform.route(
      "POST", "/api/launcher/auth/token", guarded([](State& st, const Received& r) {
        Json b = body_of(r);
        std::string code =
            b.is_object() && b.value("device_code", Json()).is_string() ? b["device_code"].get<std::string>() : "";
        auto it = st.devices.find(code);
        if (it == st.devices.end()) return error(400, "expired_token");
        // Each poll of an unconfirmed code is counted. With polls_before_confirm at 2, polls one
        // and two get authorization_pending and the third returns a token. A missing or non-string
        // device_code reads as "" and gets expired_token, as does a code already exchanged, since
        // success erases it.
        if (!it->second.confirmed && ++it->second.polls <= st.options.polls_before_confirm)
          return error(400, "authorization_pending");
        st.devices.erase(it);
        return ok(Json{
            {"access_token", k_token_prefix + random_hex(16)}, {"token_type", "Bearer"}, {"user", st.me()["user"]}});
      }));
  // Logout changes no state, so a token keeps working afterwards.
  platform.route("POST", "/api/launcher/auth/logout",
                 guarded([](State&, const Received&) { return ok(Json{{"ok", true}}); }));
  platform.route("GET", "/register", guarded([](State&, const Received&) {
                   return Answer::text(
                       "<h1>Create an account</h1><p>The development platform signs everyone in as Demo Player.</p>",
                       "text/html");
                 }));

  platform.route("GET", "/api/launcher/me", signed_in_only([](State& st, const Received&) { return ok(st.me()); }));
  // Presence records nothing and only reports the unread count.
  platform.route("POST", "/api/launcher/presence", signed_in_only([](State& st, const Received&) {
                   return ok(Json{{"ok", true}, {"unread", st.me()["unread"]}});
                 }));
  platform.route("GET", "/api/launcher/notifications", signed_in_only([](State& st, const Received&) {
                   return ok(Json{{"notifications", st.notifications}});
                 }));
  platform.route("POST", "/api/launcher/notifications", signed_in_only([](State& st, const Received&) {
                   // Any POST marks every notification read, and the body is not read.
                   for (auto& n : st.notifications) n["read"] = true;
                   return ok(Json{{"ok", true}});
                 }));

  platform.route("GET", "/api/launcher/home", guarded([](State& st, const Received&) {
                   // A game with any platform other than WEB goes under desktop and one with WEB
                   // under browser, so a game with both appears twice. When several games carry
                   // gameOfWeek, the last wins. New releases are the last four games, newest
                   // first, which puts folder games ahead of the built-in ones.
                   Json all = st.all_games();
                   Json home = {{"gameOfWeek", nullptr},
                                {"staffPicks", Json::array()},
                                {"desktop", Json::array()},
                                {"browser", Json::array()},
                                {"newReleases", Json::array()}};
                   for (const auto& g : all) {
                     Json sum = State::summary(g);
                     if (g.value("gameOfWeek", false)) home["gameOfWeek"] = sum;
                     if (g.value("staffPick", false)) home["staffPicks"].push_back(sum);
                     const auto& p = g["platforms"];
                     bool desktop = std::ranges::any_of(p, [](const Json& x) { return x != "WEB"; });
                     bool web = std::ranges::any_of(p, [](const Json& x) { return x == "WEB"; });
                     if (desktop) home["desktop"].push_back(sum);
                     if (web) home["browser"].push_back(sum);
                   }
                   for (auto it = all.rbegin(); it != all.rend() && home["newReleases"].size() < 4; ++it)
                     home["newReleases"].push_back(State::summary(*it));
                   return ok(home);
                 }));

  platform.route(
      "GET", "/api/launcher/catalog", guarded([](State& st, const Received& r) {
        // q matches title, studio or genre ignoring ASCII case, and genre must equal a game's
        // genre exactly. The genres answer lists every genre seen before filtering, ordered by
        // name through the map, with a known icon and Czech label or a generic icon and the genre
        // itself. sort=new reverses the list, sort=top orders by title, and total counts the games
        // left after filtering.
        auto q = query_values(r.query);
        std::string text = lower(q["q"]);
        std::string genre = q["genre"];
        std::set<std::string> platforms;
        // platform is a comma list, so "LINUX,WEB" keeps games with either; an empty segment, as
        // from a trailing comma, inserts "", which matches no platform.
        for (std::size_t start = 0; !q["platform"].empty() && start <= q["platform"].size();) {
          auto comma = q["platform"].find(',', start);
          platforms.insert(q["platform"].substr(start, comma == std::string::npos ? std::string::npos : comma - start));
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
        Json all = st.all_games();
        Json games = Json::array();
        std::map<std::string, Json> genres;
        static const std::map<std::string, std::pair<std::string, std::string>> names = {
            {"Racing", {"🏁", "Závodní"}},      {"Puzzle", {"🧩", "Logické"}},
            {"Simulation", {"🌱", "Simulace"}}, {"Platformer", {"🍄", "Plošinovky"}},
            {"Action", {"⚔️", "Akční"}},         {"Adventure", {"🧭", "Dobrodružné"}},
            {"Demo", {"🧪", "Ukázky"}}};
        for (const auto& g : all) {
          std::string gg = g["genre"];
          auto n = names.contains(gg) ? names.at(gg) : std::pair<std::string, std::string>{"🎮", gg};
          genres[gg] = {{"id", gg}, {"ico", n.first}, {"cz", n.second}};
          if (!text.empty() && lower(g["title"]).find(text) == std::string::npos &&
              lower(g.value("studio", "")).find(text) == std::string::npos && lower(gg).find(text) == std::string::npos)
            continue;
          if (!genre.empty() && gg != genre) continue;
          if (!platforms.empty() && std::ranges::none_of(g["platforms"], [&](const Json& p) {
                return platforms.contains(p.get<std::string>());
              }))
            continue;
          games.push_back(State::summary(g));
        }
        if (q["sort"] == "new") std::reverse(games.begin(), games.end());
        if (q["sort"] == "top")
          std::stable_sort(games.begin(), games.end(),
                           [](const Json& a, const Json& b) { return a["title"] < b["title"]; });
        Json genre_list = Json::array();
        for (auto& [_, v] : genres) genre_list.push_back(v);
        return ok(Json{{"games", games}, {"total", games.size()}, {"genres", genre_list}});
      }));

  platform.route_prefix(
      "*", "/api/launcher/games/", guarded([](State& st, const Received& r) {
        // Any method reaches this route, and the text after the slug picks the action. A bare slug
        // with GET returns the full game, and "/manifest" needs platform=LINUX and a game folder.
        // "/session" needs a signed-in caller and mints new random values each time; anything
        // else, including a trailing slash, answers 404.
        std::string rest = r.path.substr(std::string("/api/launcher/games/").size());
        auto slash = rest.find('/');
        std::string slug = rest.substr(0, slash);
        std::string tail = slash == std::string::npos ? "" : rest.substr(slash);
        Json all = st.all_games();
        auto it = std::ranges::find_if(all, [&](const Json& g) { return g["slug"] == slug; });
        if (it == all.end()) return error(404, "Game not found");
        if (tail.empty() && r.method == "GET") return ok(*it);
        if (tail == "/manifest" && r.method == "GET") {
          if (query_values(r.query)["platform"] != "LINUX") return error(400, "Unknown platform");
          auto m = st.manifest_of(slug, *it);
          if (!m) return error(404, "No Linux build for this game yet");
          return ok(*m);
        }
        if (tail == "/session" && r.method == "POST") {
          if (!st.signed_in(r)) return error(401, "unauthorized");
          return ok(
              Json{{"token", "gst_" + random_hex(12)}, {"apiKey", "gk_demo_" + random_hex(8)}, {"username", "demo"}});
        }
        return error(404, "not found");
      }));
  // Each game folder is served under the same /files/ prefix, matching the URLs manifest_of
  // writes.
  for (const auto& dir : s->options.game_dirs) platform.serve_folder("/files/", dir);

  platform.route("POST", "/api/launcher/wishlist", signed_in_only([](State& st, const Received& r) {
                   Json b = body_of(r);
                   // "on" defaults to false, so a body without it removes the game, and the id is
                   // not checked against the games.
                   if (!b.is_object() || !b.value("gameId", Json()).is_string()) return error(400, "gameId required");
                   bool on = b.value("on", false);
                   on ? (void)st.wishlist.insert(b["gameId"].get<std::string>())
                      : (void)st.wishlist.erase(b["gameId"].get<std::string>());
                   return ok(Json{{"ok", true}, {"on", on}});
                 }));
  platform.route("GET", "/api/launcher/library", signed_in_only([](State& st, const Received&) {
                   // A game counts as owned when it is free or has any recorded playtime, so
                   // posting playtime for a paid game puts it in the library.
                   Json owned = Json::array(), wished = Json::array();
                   for (const auto& g : st.all_games()) {
                     if (g["free"].get<bool>() || st.playtime.contains(g["id"])) owned.push_back(State::summary(g));
                     if (st.wishlist.contains(g["id"])) wished.push_back(State::summary(g));
                   }
                   return ok(Json{{"owned", owned}, {"wishlist", wished}});
                 }));
  platform.route(
      "GET", "/api/launcher/friends", signed_in_only([](State& st, const Received&) {
        // As many items as there are friends to tell of, up to two (remove and block make fewer).
        Json activity = Json::array();
        // The texts of both items are fixed; only their users are taken from the first two
        // friends.
        if (st.friends.size() > 0)
          activity.push_back({{"user", st.friends[0]},
                              {"type", "ACHIEVEMENT"},
                              {"achievement", {{"name", "Photon finish"}}},
                              {"game", {{"slug", "nebula-drift"}, {"title", "Nebula Drift"}}},
                              {"at", now() - 600}});
        if (st.friends.size() > 1)
          activity.push_back({{"user", st.friends[1]},
                              {"type", "PLAYTIME"},
                              {"game", {{"slug", "lantern-keep"}, {"title", "Lantern Keep"}}},
                              {"seconds", 2700},
                              {"at", now() - 7200}});
        return ok(Json{
            {"friends", st.friends}, {"incoming", st.incoming}, {"outgoing", st.outgoing}, {"activity", activity}});
      }));
  platform.route("POST", "/api/launcher/friends", signed_in_only([](State& st, const Received& r) {
                   Json b = body_of(r);
                   // A missing action or userId reads as "", and the user must be in people before
                   // any action, so an unknown id gets 404. add and request queue an outgoing
                   // request only when the user is neither a friend nor already asked. decline,
                   // cancel and remove succeed even with nothing to remove, and block drops the
                   // user from all three lists but keeps them in people.
                   std::string action = b.is_object() ? b.value("action", "") : "";
                   std::string id = b.is_object() ? b.value("userId", "") : "";
                   auto by_id = [&](Json& list) {
                     return std::ranges::find_if(list, [&](const Json& u) { return u["id"] == id; });
                   };
                   auto person = by_id(st.people);
                   if (person == st.people.end()) return error(404, "User not found");
                   if (action == "add" || action == "request") {
                     if (by_id(st.friends) == st.friends.end() && by_id(st.outgoing) == st.outgoing.end())
                       st.outgoing.push_back(*person);
                   } else if (action == "accept") {
                     auto it = by_id(st.incoming);
                     if (it == st.incoming.end()) return error(400, "No request from this user");
                     st.friends.push_back(*it);
                     st.incoming.erase(it);
                   } else if (action == "decline") {
                     if (auto it = by_id(st.incoming); it != st.incoming.end()) st.incoming.erase(it);
                   } else if (action == "cancel") {
                     if (auto it = by_id(st.outgoing); it != st.outgoing.end()) st.outgoing.erase(it);
                   } else if (action == "remove") {
                     if (auto it = by_id(st.friends); it != st.friends.end()) st.friends.erase(it);
                   } else if (action == "block") {
                     for (Json* list : {&st.friends, &st.incoming, &st.outgoing})
                       if (auto it = by_id(*list); it != list->end()) list->erase(it);
                   } else {
                     return error(400, "Unknown action");
                   }
                   return ok(Json{{"ok", true}});
                 }));
  platform.route("GET", "/api/launcher/users", signed_in_only([](State& st, const Received& r) {
                   // An empty q lists every person; otherwise the display name or username must
                   // contain it, ignoring ASCII case.
                   std::string text = lower(query_values(r.query)["q"]);
                   Json users = Json::array();
                   for (const auto& u : st.people)
                     if (text.empty() || lower(u["displayName"]).find(text) != std::string::npos ||
                         lower(u["username"]).find(text) != std::string::npos)
                       users.push_back(u);
                   return ok(Json{{"users", users}});
                 }));
  platform.route(
      "POST", "/api/launcher/achievements/unlock", signed_in_only([](State& st, const Received& r) {
        Json b = body_of(r);
        std::string game_id = b.is_object() ? b.value("gameId", "") : "";
        std::string ach = b.is_object() ? b.value("achievement", "") : "";
        // Only the built-in list is searched, so achievements from game.json cannot be unlocked.
        // The first unlock adds an unread notification, and a repeat answers newlyUnlocked false
        // and adds none.
        for (const auto& g : st.games) {
          if (g["id"] != game_id) continue;
          for (const auto& a : g["achievements"]) {
            if (a["id"] != ach) continue;
            bool fresh = st.unlocked[game_id].insert(ach).second;
            if (fresh)
              st.notifications.push_back(
                  {{"id", "n-" + random_hex(4)},
                   {"type", "ACHIEVEMENT"},
                   {"read", false},
                   {"data", {{"name", a["name"]}, {"game", g["title"]}, {"points", a["points"]}, {"icon", ""}}},
                   {"at", now()}});
            return ok(Json{{"newlyUnlocked", fresh},
                           {"achievement",
                            {{"name", a["name"]}, {"game", g["title"]}, {"points", a["points"]}, {"iconUrl", ""}}}});
          }
        }
        return error(404, "Unknown achievement");
      }));
  platform.route(
      "POST", "/api/launcher/playtime", signed_in_only([](State& st, const Received& r) {
        Json b = body_of(r);
        // seconds must be a JSON integer and is added to the running total; the game may be any
        // that all_games returns, folder games included.
        if (!b.is_object() || !b.value("gameId", Json()).is_string() || !b.value("seconds", Json()).is_number_integer())
          return error(400, "gameId and seconds required");
        auto id = b["gameId"].get<std::string>();
        if (std::ranges::none_of(st.all_games(), [&](const Json& g) { return g["id"] == id; }))
          return error(404, "Game not found");
        st.playtime[id] += b["seconds"].get<std::int64_t>();
        return ok(Json{{"ok", true}, {"totalSeconds", st.playtime[id]}});
      }));
}

}  // namespace devplatform
