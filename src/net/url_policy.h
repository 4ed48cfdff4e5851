#pragma once
// Which origins the page may reach through the launcher, and which links may leave it.
#include <string>
#include <string_view>

#include "common/result.h"

namespace ironvale::net {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case, as written (IPv6 without brackets)
  int port = 0;        // explicit or the scheme's default
  bool operator==(const Origin&) const = default;
};

// Parses the origin of an absolute http(s) URL; fails on anything a browser would not
// accept as one (missing "//", empty host, bad port, spaces or controls in the authority).
Result<Origin> parse_origin(std::string_view url);

// False for a URL that HTTP clients may read differently from the rule below: one holding
// white space, a control character, NUL or '\\' anywhere, or two '@' in its authority.
bool is_unambiguous_url(std::string_view url);

Status check_url_allowed(std::string_view url);
// open_url's scheme rule.
Status check_openable_url(std::string_view url);

}  // namespace ironvale::net
