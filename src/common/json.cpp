/*
 * Guards parsing of outside text: json_depth_within counts bracket nesting in one pass over the
 * raw characters, and parse_outside_json refuses too-deep text before nlohmann's non-throwing
 * parse can recurse into it.
 */
#include "common/json.h"

namespace ironvale {

bool json_depth_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        // A stray closer is ignored instead of going negative, so "]]][[" still counts as depth 2.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

Json parse_outside_json(std::string_view text, const Json::parser_callback_t& callback) {
  if (!json_depth_within(text)) return Json(Json::value_t::discarded);
  return Json::parse(text, callback, /*allow_exceptions=*/false);
}

}  // namespace ironvale
