/*
 * Converts an HTTP response body into UTF-8 text. decode_body checks for a byte-order mark first.
 * Without one, it asks charset_of for the Content-Type's charset parameter, and charset_from_label
 * maps that label onto one of four decoders. A missing or unknown label falls back to UTF-8
 * sanitising. The Windows-1252 and UTF-16 decoders write each code point through append_utf8, and
 * the UTF-16 one puts U+FFFD in place of unpaired surrogates and a trailing odd byte.
 */
#include "net/charset.h"

#include <array>

#include "common/text.h"

namespace ironvale::net {

namespace {

enum class Charset { utf8, windows1252, utf16le, utf16be };

// Labels are compared exactly, so this relies on charset_of having trimmed and lower-cased them;
// any label in none of the three lists, the empty one included, gives utf8.
Charset charset_from_label(std::string_view label) {
  static constexpr std::string_view k1252[] = {"us-ascii", "ascii", "iso-8859-1", "iso8859-1", "iso88591", "iso_8859-1",
                                               "iso_8859-1:1987", "latin1", "l1", "windows-1252", "cp1252",
                                               "x-cp1252", "cp819", "ibm819", "iso-ir-100", "csisolatin1",
                                               "ansi_x3.4-1968", "us"};
  static constexpr std::string_view k16le[] = {"utf-16le", "utf-16", "unicode", "ucs-2", "csunicode",
                                               "iso-10646-ucs-2", "unicodefeff"};
  static constexpr std::string_view k16be[] = {"utf-16be", "unicodefffe"};
  for (auto l : k1252)
    if (label == l) return Charset::windows1252;
  for (auto l : k16le)
    if (label == l) return Charset::utf16le;
  for (auto l : k16be)
    if (label == l) return Charset::utf16be;
  return Charset::utf8;
}

// Windows-1252's bytes 0x80-0x9F; the five unassigned ones stand for the C1 controls.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string decode_1252(std::string_view body) {
  std::string out;
  // A quarter extra because bytes from 0x80 up take two or three bytes in UTF-8; it is only a
  // guess, and the string still grows past it when needed.
  out.reserve(body.size() + body.size() / 4);
  for (const char c : body) {
    const auto b = static_cast<unsigned char>(c);
    // ASCII is copied unchanged; 0x80-0x9F go through kHigh1252 with byte 0x80 at index 0;
    // 0xA0-0xFF equal the code points U+00A0-U+00FF and are encoded as such.
    if (b < 0x80)
      out.push_back(c);
    else if (b < 0xA0)
      append_utf8(out, kHigh1252[b - 0x80]);
    else
      append_utf8(out, b);
  }
  return out;
}

std::string decode_utf16(std::string_view body, bool little_endian) {
  std::string out;
  out.reserve(body.size());
  // Reads the two bytes at i and i + 1; every call is guarded by i + 1 < body.size().
  const auto unit = [&](size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(body[i]), b = static_cast<unsigned char>(body[i + 1]);
    return little_endian ? (a | (b << 8)) : ((a << 8) | b);
  };
  size_t i = 0;
  while (i + 1 < body.size()) {
    const char32_t u = unit(i);
    i += 2;
    // A high surrogate joins with a following low one, e.g. D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < body.size()) {
        const char32_t low = unit(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          i += 2;
          continue;
        }
      }
      // When the next unit is not a low surrogate it is not consumed, so the following round
      // decodes it on its own.
      append_utf8(out, 0xFFFD);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      // A low surrogate with no high surrogate before it.
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  if (i < body.size()) append_utf8(out, 0xFFFD);  // a lone last byte
  return out;
}

}  // namespace

// The first parameter named charset wins, e.g. text/html; Charset="UTF-8" gives utf-8.
std::string charset_of(std::string_view content_type) {
  // Parameters follow the media type, separated by ';'.
  size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = content_type.substr(pos + 1);
    const size_t next = rest.find(';');
    std::string_view param = rest.substr(0, next);
    // pos is advanced before any continue, so skipping a parameter without '=' or with another
    // name still moves on, and npos ends the loop after the last one.
    pos = next == std::string_view::npos ? next : pos + 1 + next;
    const size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string name = ascii_lower(trim(param.substr(0, eq)));
    if (name != "charset") continue;
    std::string value = trim(param.substr(eq + 1));
    // Quotes are removed only when both ends carry one; the text inside is trimmed again.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = trim(value.substr(1, value.size() - 2));
    return ascii_lower(value);
  }
  return {};
}

std::string decode_body(std::string_view body, std::string_view content_type) {
  // The mark outranks the header: a body starting with one is decoded by it even when Content-Type
  // names another charset, and the mark's bytes are cut off.
  if (body.starts_with("\xEF\xBB\xBF")) return sanitize_utf8(body.substr(3));
  if (body.starts_with("\xFF\xFE")) return decode_utf16(body.substr(2), true);
  if (body.starts_with("\xFE\xFF")) return decode_utf16(body.substr(2), false);
  switch (charset_from_label(charset_of(content_type))) {
    case Charset::windows1252:
      return decode_1252(body);
    case Charset::utf16le:
      return decode_utf16(body, true);
    case Charset::utf16be:
      return decode_utf16(body, false);
    case Charset::utf8:
      break;
  }
  return sanitize_utf8(body);
}

}  // namespace ironvale::net
