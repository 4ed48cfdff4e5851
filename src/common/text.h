#pragma once
// UTF-8 text and path helpers. Paths are converted only here: path::string() would go
// through the ANSI code page on Windows and lose "ñ" in a player's folder name.
#include <filesystem>
#include <string>
#include <string_view>

namespace ironvale {

namespace fs = std::filesystem;

fs::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const fs::path& path);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string sanitize_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);
bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);
// Trims the white space JSON and the page may send around a value (ASCII and Unicode spaces).
std::string trim(std::string_view text);

// Lower-case hexadecimal digits of raw bytes (digests).
std::string to_hex(std::string_view bytes);

// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t cp);

}  // namespace ironvale
