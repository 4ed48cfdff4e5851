/*
 * Holds the UTF-8 helpers: conversion between UTF-8 strings and paths through char8_t strings,
 * checking and repairing UTF-8 bytes, ASCII-only case folding and comparison, trimming of ASCII
 * and Unicode spaces, and hex and code point encoding. sanitize_utf8 and is_valid_utf8 share the
 * one decoder, valid_sequence_length, so they always agree on which bytes are valid.
 */
#include "common/text.h"

#include <algorithm>

namespace ironvale {

fs::path path_from_utf8(std::string_view text) {
  // Copying the bytes into a u8string makes the path read them as UTF-8 whatever the process code
  // page is.
  std::u8string u8(text.begin(), text.end());
  return fs::path(u8);
}

std::string path_to_utf8(const fs::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // High nibble first: byte 0xAB gives 'a' then 'b'.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Example U+00F1: 0xF1 >> 6 is 3, giving 0xC3; 0xF1 & 0x3F is 0x31, giving 0xB1.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {
// Length of the valid UTF-8 sequence starting at i, or 0 when it is invalid
// (overlong forms, surrogates and values above U+10FFFF included).
size_t valid_sequence_length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t len;
  // The second byte's allowed range narrows for four lead bytes: E0 needs A0..BF (no overlong
  // forms), ED stops at 9F (no surrogates), F0 starts at 90 (no overlong forms) and F4 stops at 8F
  // (nothing above U+10FFFF). C0, C1 and F5..FF never lead.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // The length is checked before any continuation byte is read, so a sequence cut off at the end
  // is invalid instead of reading past it.
  if (i + len > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return len;
}
}  // namespace

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t len = valid_sequence_length(bytes, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped per replacement: a cut-off "\xE2\x82" at the end yields two
      // replacement characters, one for the lead byte and one for the lone continuation byte.
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t len = valid_sequence_length(bytes, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  // Sizes are compared first, so strings of different lengths are rejected without building the
  // lower-case copies.
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

std::string trim(std::string_view text) {
  // White space as Unicode defines it, which is what a player can paste around a URL.
  static constexpr std::string_view kSpaces[] = {
      " ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80",
      "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
      "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  bool changed = true;
  // Passes repeat until no listed space is found at either end, so mixed runs such as a tab before
  // a no-break space all go; each space is matched as its whole byte sequence, so no multi-byte
  // character is ever cut in half.
  while (changed && !text.empty()) {
    changed = false;
    for (auto sp : kSpaces) {
      if (text.starts_with(sp)) { text.remove_prefix(sp.size()); changed = true; }
      if (text.ends_with(sp)) { text.remove_suffix(sp.size()); changed = true; }
    }
  }
  return std::string(text);
}

}  // namespace ironvale
