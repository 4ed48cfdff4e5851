#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ironvale {

// Ordered everywhere: records whose member order is part of their contract keep it.
using Json = nlohmann::ordered_json;

// Serialises without ever throwing: text that is not valid UTF-8 is written with U+FFFD.
inline std::string to_json_text(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Deeper than any message, settings file or server answer of ours. The library copies,
// compares and writes values recursively, so outside text nested without bound would
// exhaust the stack long before it could do any good.
inline constexpr int kMaxJsonDepth = 64;

// True when no array or object in `text` is nested deeper than `max_depth` (brackets inside
// strings do not count). Looks at the text only; it need not be valid JSON.
bool json_depth_within(std::string_view text, int max_depth = kMaxJsonDepth);

// Parses outside text: a discarded value (is_discarded()) when it is not JSON or is nested
// deeper than kMaxJsonDepth. Never throws. `callback` as in Json::parse.
Json parse_outside_json(std::string_view text, const Json::parser_callback_t& callback = nullptr);

}  // namespace ironvale
