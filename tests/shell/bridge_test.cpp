/*
 * Tests shell::Bridge command dispatch and shell::EventBus delivery. The fixture registers a
 * "probe" command with typed arguments in SetUp and counts its runs, so tests can show that the
 * bridge rejects invalid calls before the handler is reached. Other tests add commands of their
 * own. They check that task commands run off the calling thread and turn exceptions into error
 * replies, and that main commands never run at the same time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/runtime.h"

namespace ironvale {
namespace {

using shell::ArgType;
using shell::Mode;

// bridge is built from runtime, so runtime must stay declared above it.
struct BridgeFixture : ::testing::Test {
  shell::TaskRuntime runtime;
  shell::Bridge bridge{runtime};
  std::atomic<int> runs{0};

  void SetUp() override {
    // The order of this argument table decides which missing key is reported first.
    bridge.add({"probe",
                    {{"name", ArgType::text}, {"size", ArgType::u64}, {"list", ArgType::text_list},
                     {"maybe", ArgType::nullable_text}},
                    Mode::main,
                    [this](const Json& args) -> Result<Json> {
                      ++runs;
                      // value("maybe", null) yields null when the key is absent.
                      return Json{{"name", args.at("name")}, {"maybe", args.value("maybe", Json(nullptr))}};
                    }});
  }
};

TEST_F(BridgeFixture, RejectionsUseTheBridgeTextsAndNeverRunTheHandler) {
  struct Case {
    const char* what;
    std::string command;
    Json args;
    std::string error;
  };
  // good is the smallest valid argument set; without and with copy it and drop or replace one key.
  const Json good = {{"name", "a"}, {"size", 1}, {"list", Json::array()}};
  auto without = [&](const char* key) {
    Json j = good;
    j.erase(key);
    return j;
  };
  auto with = [&](const char* key, Json v) {
    Json j = good;
    j[key] = v;
    return j;
  };
  // Command names are case sensitive. Each error text names the key, the command, the received
  // JSON type and value, and the expected type.
  const std::vector<Case> cases = {
      {"unknown command", "Probe", good, "Command Probe not found"},
      {"missing key", "probe", without("size"), "command probe missing required key size"},
      {"first missing key in table order", "probe", Json::object(), "command probe missing required key name"},
      {"text as number", "probe", with("name", 5),
       "invalid args `name` for command `probe`: invalid type: integer `5`, expected a string"},
      {"negative size", "probe", with("size", -1),
       "invalid args `size` for command `probe`: invalid value: integer `-1`, expected u64"},
      {"fractional size", "probe", with("size", 1.5),
       "invalid args `size` for command `probe`: invalid type: floating point `1.5`, expected u64"},
      {"size as text", "probe", with("size", "1"),
       "invalid args `size` for command `probe`: invalid type: string \"1\", expected u64"},
      {"list item not text", "probe", with("list", Json::array({"a", 2})),
       "invalid args `list` for command `probe`: invalid type: integer `2`, expected a string"},
      {"nullable given a bool", "probe", with("maybe", true),
       "invalid args `maybe` for command `probe`: invalid type: boolean `true`, expected a string or null"},
  };
  for (const auto& c : cases) {
    auto r = bridge.call_and_wait(c.command, c.args);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
  // runs still being 0 shows no rejected call reached the handler.
  EXPECT_EQ(runs, 0);
}

TEST_F(BridgeFixture, ExtraKeysAreIgnoredAndNullableKeysMayBeAbsent) {
  // The largest u64 value is accepted and extra keys are ignored. The nullable key is tried both
  // absent and null.
  Json args = {{"name", "ñandú"}, {"size", 18446744073709551615ull}, {"list", {"x"}}, {"extra", {1, 2}}};
  auto r = bridge.call_and_wait("probe", args);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ((*r)["name"], "ñandú");
  EXPECT_TRUE((*r)["maybe"].is_null());
  args["maybe"] = nullptr;
  EXPECT_TRUE(bridge.call_and_wait("probe", args).has_value());
}

// The task handler replies whether it ran on a thread other than the caller's. The throwing
// handler's exception must come back as an error containing its message.
TEST_F(BridgeFixture, TaskCommandsRunOffTheCallingThreadAndAlwaysReply) {
  const auto caller = std::this_thread::get_id();
  bridge.add({"task", {}, Mode::task, [&](const Json&) -> Result<Json> {
                    return std::this_thread::get_id() != caller;
                  }});
  bridge.add({"throws", {}, Mode::task, [](const Json&) -> Result<Json> {
                    throw std::runtime_error("boom");
                  }});
  auto r = bridge.call_and_wait("task", Json::object());
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->get<bool>());
  auto t = bridge.call_and_wait("throws", Json::object());
  ASSERT_FALSE(t.has_value());
  EXPECT_NE(t.error().find("boom"), std::string::npos);
}

// inside counts handlers running at once, and worst keeps the highest count seen. Four threads
// making five calls each must never push it above 1.
TEST_F(BridgeFixture, MainCommandsNeverOverlap) {
  std::atomic<int> inside{0}, worst{0};
  bridge.add({"slow", {}, Mode::main, [&](const Json&) -> Result<Json> {
                    worst = std::max(worst.load(), ++inside);
                    // The 5 ms sleep widens the window in which an overlap would show.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    --inside;
                    return nullptr;
                  }});
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&] {
      for (int k = 0; k < 5; ++k) bridge.call_and_wait("slow", Json::object());
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(worst, 1);
}

// subscribe returns the id that unsubscribe takes. After unsubscribe that listener gets nothing
// more, while the other still gets every event in emit order.
TEST(EventBus, EverySubscriberGetsEveryEventInOrder) {
  shell::EventBus bus;
  std::vector<std::string> a, b;
  bus.subscribe([&](const std::string& n, const Json& p) { a.push_back(n + p.dump()); });
  const int id = bus.subscribe([&](const std::string& n, const Json&) { b.push_back(n); });
  bus.emit("download-progress", Json{{"x", 1}});
  bus.unsubscribe(id);
  bus.emit("download-progress", Json{{"x", 2}});
  EXPECT_EQ(a, (std::vector<std::string>{"download-progress{\"x\":1}", "download-progress{\"x\":2}"}));
  EXPECT_EQ(b, (std::vector<std::string>{"download-progress"}));
}

}  // namespace
}  // namespace ironvale
