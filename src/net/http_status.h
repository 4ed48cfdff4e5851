#pragma once
#include <string>

namespace ironvale::net {

// "404 Not Found": the code, a space and its standard reason phrase, or "<unknown status code>"
// in place of the phrase when the code has none.
std::string http_status_text(int status);

}  // namespace ironvale::net
