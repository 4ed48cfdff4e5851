#pragma once
// Turns a response body into UTF-8 text by the character set its Content-Type names.
#include <string>
#include <string_view>

namespace ironvale::net {

// The charset parameter of a Content-Type value, lower-cased and unquoted; empty when absent.
std::string charset_of(std::string_view content_type);

// Decodes `body`: a byte-order mark decides first (UTF-8, UTF-16LE, UTF-16BE; it is dropped),
// then the named charset; UTF-8 when none is named or the name is not known. Invalid sequences
// become U+FFFD. US-ASCII and ISO-8859-1 labels decode as Windows-1252, as browsers do.
std::string decode_body(std::string_view body, std::string_view content_type);

}  // namespace ironvale::net
