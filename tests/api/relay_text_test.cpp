// The command `api` answers the bytes the reply had when it was built as a value and written out
// whole: every kind of body, from the platform, from the cache and refused, with the cache file
// holding the same data bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "api/api_request.h"
#include "api/cache_file.h"
#include "app/dispatcher.h"
#include "fixture.h"
#include "support/recording_reply.h"

namespace {

using core::Json;
using testing_support::Answer;
using testing_support::RecordingReply;

class RelayText : public api_testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    app.store.set(std::shared_ptr<store::Store>(std::move(store)));
  }

  std::string call(const std::string& method, const std::string& path) {
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_TRUE(app::command_dispatcher(
        app, testing_support::invocation("api", Json{{"method", method}, {"path", path}}, reply)));
    auto answer = reply->wait();
    EXPECT_TRUE(answer && answer->ok);
    testing_support::wait_released(reply);  // the task may still hold the App after its answer
    return answer ? answer->text : "";
  }
  // The same request built as a value and written out whole.
  std::string as_value(const std::string& method, const std::string& path) {
    return core::to_compact(api::to_json(api::api_request(method, path, std::nullopt, the_store())));
  }
  std::optional<std::string> cache_bytes(const std::string& path) {
    std::ifstream in(api::cache_file(the_store(), api::cache_key(false, path)), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  store::Store& the_store() { return *app.store.get(); }

  app::App app;
};

TEST_F(RelayText, SameBytesAsTheReplyWrittenWhole) {
  struct Case {
    const char* name;
    Answer answer;
    const char* data;    // the data's bytes in the answer; also the cache file's for a 200
    bool cached = true;  // for a 200: an answer that is not JSON is no copy to keep
  } cases[] = {
      {"keys out of order, nested",
       Answer::json(R"( {"z":[{"b":1,"a":{"y":null,"x":true}}],"a":"é\u00e9\ud83c\udfae"} )"),
       R"({"a":"éé🎮","z":[{"a":{"x":true,"y":null},"b":1}]})"},
      {"a key twice", Answer::json(R"({"k":1,"k":2})"), R"({"k":2})"},
      {"numbers", Answer::json(R"([1.0,-0,1e2,0.1,12345678901234567890,-9223372036854775808,2.5e-7])"),
       "[1.0,0,100.0,0.1,12345678901234567890,-9223372036854775808,2.5e-07]"},
      {"empty body", Answer::json(""), "null"},
      {"not JSON", Answer::text("<html>"), "null", false},
      {"a list of games", Answer::json(R"({"games":[{"slug":"a","title":"A"},{"title":"B","slug":"b"}],"total":2})"),
       R"({"games":[{"slug":"a","title":"A"},{"slug":"b","title":"B"}],"total":2})"},
      {"a 500 with a body", Answer::json(R"({"why":"down","at":1})", 500), R"({"at":1,"why":"down"})"},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = "/api/launcher/case" + std::to_string(n++);
    platform.route("GET", path, c.answer);
    std::string text = call("GET", path);
    int status = c.answer.status;
    EXPECT_EQ(text, R"({"status":)" + std::to_string(status) + R"(,"data":)" + c.data + R"(,"offline":false})");
    auto cached = cache_bytes(path);
    if (status == 200 && c.cached)
      EXPECT_EQ(cached, std::optional<std::string>(c.data));
    else
      EXPECT_EQ(cached, std::nullopt);
    EXPECT_EQ(text, as_value("GET", path));
  }
  // A POST is never cached, and its answer is the same bytes.
  platform.route("POST", "/api/launcher/post", Answer::json(R"({"b":[2],"a":1})"));
  EXPECT_EQ(call("POST", "/api/launcher/post"), R"({"status":200,"data":{"a":1,"b":[2]},"offline":false})");
  EXPECT_EQ(cache_bytes("/api/launcher/post"), std::nullopt);
}

TEST_F(RelayText, OfflineRefusedAndFromTheCache) {
  platform.route("GET", "/api/launcher/home", Answer::json(R"({"b":1,"a":[true]})"));
  ASSERT_EQ(call("GET", "/api/launcher/home"), R"({"status":200,"data":{"a":[true],"b":1},"offline":false})");
  EXPECT_EQ(call("GET", "/x"), R"({"status":400,"data":{"error":"launcher API paths only"},"offline":false})");
  platform.stop();
  EXPECT_EQ(call("GET", "/api/launcher/home"), R"({"status":200,"data":{"a":[true],"b":1},"offline":true})");
  EXPECT_EQ(call("GET", "/api/launcher/other"), R"({"status":0,"data":{"error":"offline"},"offline":true})");
  EXPECT_EQ(call("POST", "/api/launcher/home"), R"({"status":0,"data":{"error":"offline"},"offline":true})");
}

}  // namespace
