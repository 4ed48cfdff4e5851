/*
 * Tests the line protocol in which handle_message turns each incoming text into exactly one JSON
 * reply carrying the id, an ok flag and either a value or an error, whether the command runs on
 * the calling thread or as a task. The fixture registers three commands on a Bridge backed by a
 * two-thread TaskRuntime, and each message goes through exchange, which takes the first reply and
 * then waits for the runtime to go idle before counting replies. Standalone tests check that reply
 * and event lines remain single valid JSON lines around bad UTF-8, and how trace lines summarise a
 * reply.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "shell/bridge.h"
#include "shell/framing.h"
#include "shell/runtime.h"

namespace ironvale {
namespace {

using namespace std::string_literals;
using shell::ArgType;
using shell::Mode;

struct FramingFixture : ::testing::Test {
  shell::TaskRuntime runtime{2};
  shell::Bridge bridge{runtime};
  // The "unset" sentinel separates "the handler never ran" from a login that arrived as null.
  Json last_login = "unset";

  void SetUp() override {
    bridge.add({"echo", {{"text", ArgType::text}}, Mode::main,
                [](const Json& args) -> Result<Json> { return args.at("text"); }});
    // The non-ASCII error text checks that a task's failure message reaches the reply unchanged.
    bridge.add({"refuse", {}, Mode::task, [](const Json&) -> Result<Json> { return fail("No se pudo: ñ"); }});
    // The validator rejects any non-object it is given; the tests below show that an omitted or
    // null login still succeeds, so only other values fail here.
    bridge.add({"play", {{"game", ArgType::text}, {"login", ArgType::nullable_record, [](const Json& v) {
                           return v.is_object() ? std::nullopt
                                                : std::optional<std::string>(shell::invalid_type_reason(v, "struct"));
                         }}},
                Mode::main, [this](const Json& args) -> Result<Json> {
                  // Kept so the tests can see whether an omitted login and an explicit null reach
                  // the handler alike.
                  last_login = args.at("login");
                  return nullptr;
                }});
  }

  // One message in, the one reply it gets (waiting for task commands).
  Json exchange(std::string_view text) {
    std::promise<std::string> sent;
    auto reply = sent.get_future();
    // call_once keeps a second reply from calling set_value again, which would throw, while count
    // still records it.
    std::once_flag once;
    int count = 0;
    shell::handle_message(bridge, text, [&](std::string message) {
      ++count;
      std::call_once(once, [&] { sent.set_value(std::move(message)); });
    });
    // Blocks until the first reply arrives, which for task commands comes from a worker thread.
    Json parsed = Json::parse(reply.get());
    // Waiting for idle first gives any late extra reply time to arrive before count is checked.
    runtime.wait_idle();
    EXPECT_EQ(count, 1) << text;
    return parsed;
  }
};

TEST_F(FramingFixture, EveryMessageGetsExactlyOneReplyOfTheProtocol) {
  const Json malformed = std::string(shell::malformed_message_text);
  struct Case {
    std::string message;
    Json reply;
  };
  // The id is echoed only when the text parsed as a JSON object; unparsable, truncated, non-object
  // or NUL-bearing text answers with a null id, while a message without an id still runs.
  const std::vector<Case> cases = {
      {R"({"id":1,"cmd":"echo","args":{"text":"hola"}})", {{"id", 1}, {"ok", true}, {"value", "hola"}}},
      {R"({"id":2,"cmd":"refuse"})", {{"id", 2}, {"ok", false}, {"error", "No se pudo: ñ"}}},
      {R"({"id":3,"cmd":"nope","args":{}})", {{"id", 3}, {"ok", false}, {"error", "Command nope not found"}}},
      {R"({"id":4,"cmd":"echo","args":{"text":7}})",
       {{"id", 4},
        {"ok", false},
        {"error", "invalid args `text` for command `echo`: invalid type: integer `7`, expected a string"}}},
      {R"({"id":5,"cmd":"echo"})",
       {{"id", 5}, {"ok", false}, {"error", "command echo missing required key text"}}},
      // Malformed: the id is echoed when the message had one, else null.
      {R"({"id":6,"cmd":7})", {{"id", 6}, {"ok", false}, {"error", malformed}}},
      {R"({"id":"x","args":{}})", {{"id", "x"}, {"ok", false}, {"error", malformed}}},
      {R"({"cmd":"echo","args":{"text":"sin id"}})", {{"id", nullptr}, {"ok", true}, {"value", "sin id"}}},
      {"no es json", {{"id", nullptr}, {"ok", false}, {"error", malformed}}},
      {R"({"id":9,"cmd":"echo")", {{"id", nullptr}, {"ok", false}, {"error", malformed}}},
      {"[1,2]", {{"id", nullptr}, {"ok", false}, {"error", malformed}}},
      {"", {{"id", nullptr}, {"ok", false}, {"error", malformed}}},
      {"{\"id\":10,\"cmd\":\"echo\0\",\"args\":{}}"s, {{"id", nullptr}, {"ok", false}, {"error", malformed}}},
  };
  for (const auto& c : cases) EXPECT_EQ(exchange(c.message), c.reply) << c.message;
}

TEST_F(FramingFixture, AnOmittedNullableRecordReadsAsNull) {
  struct Case {
    const char* message;
    Json login;
  };
  const std::vector<Case> cases = {
      {R"({"id":1,"cmd":"play","args":{"game":"cata"}})", nullptr},
      {R"({"id":2,"cmd":"play","args":{"game":"cata","login":null}})", nullptr},
      {R"({"id":3,"cmd":"play","args":{"game":"cata","login":{"username":"a"}}})", Json{{"username", "a"}}},
  };
  for (const auto& c : cases) {
    // Reset for each case so a login left over from the previous case cannot satisfy the check.
    last_login = "unset";
    EXPECT_EQ(exchange(c.message)["ok"], true) << c.message;
    EXPECT_EQ(last_login, c.login) << c.message;
  }
  last_login = "unset";
  EXPECT_EQ(exchange(R"({"id":4,"cmd":"play","args":{"game":"cata","login":"x"}})")["error"],
            "invalid args `login` for command `play`: invalid type: string \"x\", expected struct");
  // The failed validation stops the call before the handler runs, so the sentinel survives.
  EXPECT_EQ(last_login, "unset");
}

// Each line may contain invalid UTF-8 and a raw newline in its payload; the test only requires
// that no newline remains and that the line still parses as JSON.
TEST(Framing, RepliesAndEventsAreSingleLinesThatSurviveBadText) {
  const std::string bad_utf8 = "a\xff\nb";
  for (const auto& line : {shell::reply_message(1, Json(bad_utf8)), shell::reply_message(nullptr, fail(bad_utf8)),
                           shell::event_message("download-progress", Json{{"fileName", bad_utf8}})}) {
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_TRUE(Json::accept(line)) << line;
  }
  // The payload keys keep insertion order (b before a), so the serialiser does not sort them.
  EXPECT_EQ(shell::event_message("download-progress", Json{{"b", 1}, {"a", 2}}),
            R"({"event":"download-progress","payload":{"b":1,"a":2}})");
  EXPECT_EQ(shell::reply_message(7, Result<Json>(nullptr)), R"({"id":7,"ok":true,"value":null})");
}

// reply_outcome gives "ok", or "error " plus the error text (nothing after the space when the
// error is not a string), or "?" for text that is not a JSON object.
TEST(Framing, TraceLinesNameTheOutcomeOnOneLineWhateverThePageSent) {
  const struct {
    std::string reply;
    std::string outcome;
  } cases[] = {
      {shell::reply_message(1, Json(5)), "ok"},
      {shell::reply_message(2, fail("Sin conexion")), "error Sin conexion"},
      {R"({"id":3,"ok":false,"error":7})", "error "},
      {"no es JSON", "?"},
      {"[1,2]", "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::reply_outcome(c.reply), c.outcome) << c.reply;
  // The explicit length 7 keeps the NUL inside the string; newline, CR, NUL and DEL each become
  // one space and a single newline ends the line.
  EXPECT_EQ(shell::trace_line(std::string("a\nb\r\0c\x7f", 7)), "a b  c \n");
}

}  // namespace
}  // namespace ironvale
