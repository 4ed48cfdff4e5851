#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace ironvale {

// Ordered everywhere: records whose member order is part of their contract keep it.
using Json = nlohmann::ordered_json;

// Serialises without ever throwing: text that is not valid UTF-8 is written with U+FFFD.
inline std::string to_json_text(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace ironvale
