// Outside JSON nested without bound is refused before the library builds (and later copies,
// compares or destroys) a value deep enough to exhaust the stack.
#include <gtest/gtest.h>

#include "common/json.h"

namespace ironvale {
namespace {

std::string nested(int depth, char open = '[', char close = ']') {
  return std::string(static_cast<size_t>(depth), open) + std::string(static_cast<size_t>(depth), close);
}

TEST(JsonDepth, CountsOnlyBracketsOutsideStrings) {
  struct Case {
    std::string text;
    int limit;
    bool within;
  };
  const std::vector<Case> cases = {
      {"{}", 1, true},
      {"[]", 0, false},
      {nested(64), 64, true},
      {nested(65), 64, false},
      {R"({"a":[{"b":[1]}]})", 4, true},
      {R"({"a":[{"b":[1]}]})", 3, false},
      {R"(["[[[[[[[[", "{{{{{{"])", 1, true},     // brackets inside strings do not count
      {R"(["\"[[[[", "\\", [[]]])", 3, true},     // escaped quotes and backslashes end nothing early
      {R"(["\"[[[[", "\\", [[]]])", 2, false},
      {"]]]]][[", 2, true},                        // not JSON, but not deep either
      {std::string(100000, '['), 64, false},       // unclosed
  };
  for (const auto& c : cases) EXPECT_EQ(json_depth_within(c.text, c.limit), c.within) << c.text.substr(0, 40);
}

TEST(JsonDepth, OutsideTextTooDeepIsNotJson) {
  EXPECT_TRUE(parse_outside_json(nested(60000)).is_discarded());
  EXPECT_TRUE(parse_outside_json("{\"args\":" + nested(70000, '{', '}') + "}").is_discarded());
  EXPECT_TRUE(parse_outside_json("{\"x\":" + std::string(60000, '[')).is_discarded());
  const auto fine = parse_outside_json(R"({"id":1,"cmd":"x","args":{"files":[{"path":"a"}]}})");
  ASSERT_FALSE(fine.is_discarded());
  EXPECT_EQ(fine["args"]["files"][0]["path"], "a");
  EXPECT_TRUE(parse_outside_json(nested(kMaxJsonDepth)).is_array());
  EXPECT_TRUE(parse_outside_json("no es json").is_discarded());
}

}  // namespace
}  // namespace ironvale
