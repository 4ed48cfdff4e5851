/*
 * Reads, edits and writes WTF text as lines of bytes. Text is split at LF, and a SET line's key is
 * found by splitting at white space, which covers ASCII and UTF-8 white space. An edit replaces
 * every line of its key, or appends one when there is none, and the lines are then joined back
 * with an LF after each. make_set_line builds the lines and refuses bad keys and control
 * characters; profile_lines turns a profile table into (key, line) pairs for upsert_set_lines.
 * read_wtf_file and write_wtf_file move the text to and from disk.
 */
#include "graphics/wtf.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_map>

#include "common/text.h"
#include "ironvale/deployment.h"
#include "platform/files.h"

namespace ironvale::graphics {

namespace {

// Length of the white-space character at `i` (ASCII or any Unicode White_Space encoded in
// UTF-8), or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  // Bytes past the end read as 0, which matches no lead or continuation byte tested below. A
  // multi-byte space cut off at the end of the text therefore counts as no space.
  const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // U+0085 and U+00A0 are the two-byte sequences C2 85 and C2 A0.
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80) {
    const unsigned d = b(2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;  // U+2000-200A, 2028, 2029, 202F
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::size_t skip_spaces(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const std::size_t n = space_at(s, i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

// Skips white space, then takes bytes up to the next white space. At the end of the text it
// returns an empty piece and leaves `i` at the size.
std::string_view next_piece(std::string_view s, std::size_t& i) {
  i = skip_spaces(s, i);
  const std::size_t start = i;
  while (i < s.size() && space_at(s, i) == 0) ++i;
  return s.substr(start, i - start);
}

// The key a line sets, when it is a SET line.
std::optional<std::string_view> set_line_key(std::string_view line) {
  std::size_t i = 0;
  // For the line `  set gxApi "d3d11"`, the first piece "set" matches without regard to case and
  // the second piece, gxApi, is the key. A line holding only SET has an empty second piece, so it
  // sets no key.
  if (!iequals_ascii(next_piece(line, i), "SET")) return std::nullopt;
  const std::string_view key = next_piece(line, i);
  if (key.empty()) return std::nullopt;
  return key;
}

std::string join_lines(const std::vector<std::string_view>& lines, std::size_t reserve) {
  std::string out;
  out.reserve(reserve);
  // Every line gets an LF, the last one too: "a\r\nb" comes back as "a\nb\n", and empty text stays
  // empty.
  for (const auto& line : lines) {
    out.append(line);
    out.push_back('\n');
  }
  return out;
}

bool valid_key(std::string_view key) {
  if (key.empty()) return false;
  // Refuses white space, a double quote, ASCII controls and DEL byte by byte.
  // has_control_characters then catches the multi-byte C1 controls and the line and paragraph
  // separators.
  for (std::size_t i = 0; i < key.size(); ++i)
    if (space_at(key, i) || key[i] == '"' || static_cast<unsigned char>(key[i]) < 0x20 || key[i] == 0x7F) return false;
  return !has_control_characters(key);
}

}  // namespace

std::vector<std::string_view> split_wtf_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, nl - start);
    // Drops the CR of a CRLF pair, so CRLF text is rejoined with LF only.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = nl + 1;
  }
  return out;
}

bool line_belongs_to_key(std::string_view line, std::string_view key) {
  const auto found = set_line_key(line);
  return found && iequals_ascii(*found, key);
}

std::string upsert_set_line(std::string_view text, std::string_view key, std::string_view line) {
  auto lines = split_wtf_lines(text);
  bool found = false;
  // Every matching line is replaced, so duplicate SET lines of one key all take the new line, not
  // just the first.
  for (auto& l : lines) {
    if (line_belongs_to_key(l, key)) {
      l = line;
      found = true;
    }
  }
  if (!found) lines.push_back(line);
  return join_lines(lines, text.size() + line.size() + 1);
}

std::string upsert_set_lines(std::string_view text, const std::vector<std::pair<std::string, std::string>>& edits) {
  auto lines = split_wtf_lines(text);
  // Each line's key is looked at once; an edit then touches only its own lines.
  std::unordered_map<std::string, std::vector<std::size_t>> by_key;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (const auto key = set_line_key(lines[i])) by_key[ascii_lower(*key)].push_back(i);
  std::size_t extra = 0;
  for (const auto& [key, line] : edits) {
    auto& where = by_key[ascii_lower(key)];
    if (where.empty()) {
      where.push_back(lines.size());
      lines.push_back(line);
    } else {
      for (const std::size_t i : where) lines[i] = line;
    }
    // Each edit's line and its LF are counted for the reserve, whether the line replaced an old
    // one or was appended.
    extra += line.size() + 1;
  }
  return join_lines(lines, text.size() + extra);
}

std::string escape_wtf_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out.push_back(c);
  }
  return out;
}

bool has_control_characters(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // A missing next byte reads as 0, which matches none of the tests below.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) return true;  // C1 controls, NEL among them
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9. The third byte is read only when it exists.
    if (c == 0xE2 && next == 0x80 && i + 2 < text.size()) {
      const auto third = static_cast<unsigned char>(text[i + 2]);
      if (third == 0xA8 || third == 0xA9) return true;  // line and paragraph separators
    }
  }
  return false;
}

Result<std::string> make_set_line(std::string_view key, std::string_view value, bool escape) {
  if (!valid_key(key)) return fail("Clave de Config.wtf invalida: " + sanitize_utf8(key));
  const std::string trimmed = trim(value);
  if (has_control_characters(trimmed)) {
    // With escaping off, the value is the realm list host, so the message names the host;
    // otherwise it names the key.
    if (!escape) return fail("El host de la lista de reinos no puede contener saltos de linea ni caracteres de control.");
    return fail("El valor de " + std::string(key) + " no puede contener saltos de linea ni caracteres de control.");
  }
  // Example: key gxApi with value ` a"b ` and escaping on gives SET gxApi "a\"b".
  const std::string shown = escape ? escape_wtf_value(trimmed) : trimmed;
  std::string line;
  line.reserve(key.size() + shown.size() + 8);
  line.append("SET ").append(key).append(" \"").append(shown).append("\"");
  return line;
}

Result<std::string> read_wtf_file(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  // The not-found case is tested before `ec`, so a missing file gives empty text whatever error
  // code fs::status reports for it.
  if (status.type() == fs::file_type::not_found) return std::string();
  if (ec) return fail(platform::error_text(ec));
  if (fs::is_directory(status)) return fail(platform::error_text(std::make_error_code(std::errc::is_a_directory)));
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // errno is read right after the failed open. When it is 0, EIO is reported instead, so the
    // error never reads as success.
    const int err = errno;
    return fail(platform::error_text(std::error_code(err ? err : EIO, std::generic_category())));
  }
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Only bad() counts as a failed read. Reaching the end of the file sets eof and fail, and that
  // is the normal way the read ends.
  if (in.bad()) return fail(platform::error_text(std::make_error_code(std::errc::io_error)));
  return bytes;
}

Status write_wtf_file(const fs::path& path, std::string_view text) {
  std::error_code ec;
  // A folder that cannot be made stops the call before the file is touched.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(platform::error_text(ec));
  return platform::write_file_atomic(path, text, platform::AtLink::replace_the_link);
}

Result<std::vector<std::pair<std::string, std::string>>> profile_lines(std::span<const ProfileEntry> table) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(table.size());
  for (const auto& [key, value] : table) {
    // Values are escaped. The first entry that make_set_line refuses fails the whole list.
    auto line = make_set_line(key, value, true);
    if (!line) return fail(line.error());
    out.emplace_back(std::string(key), std::move(*line));
  }
  return out;
}

std::vector<std::span<const ProfileEntry>> profile_tables(std::string_view game) {
  if (game == "cata") return {CATA_PERFORMANCE_PROFILE};
  if (game == "pandaria") return {PANDARIA_PERFORMANCE_PROFILE};
  if (game == "wotlk") return {WOTLK_PERFORMANCE_PROFILE};
  // When these lines are applied in list order through upsert_set_lines, a key found in both
  // tables ends up with cata's line.
  return {BASE_PERFORMANCE_PROFILE, CATA_PERFORMANCE_PROFILE};
}

std::string clean_realmlist_host(std::string_view host) {
  std::string trimmed = trim(host);
  if (trimmed.empty()) return std::string(deployment::realmlist_host);
  return trimmed;
}

std::optional<std::string> find_realmlist_host(std::string_view text) {
  for (const auto line_full : split_wtf_lines(text)) {
    const std::string_view line = line_full.substr(skip_spaces(line_full, 0));
    // Leading white space is skipped, but the prefix must match exactly, in case and with one
    // space. The host runs from the first double quote to the next one, or to the end of the line
    // when no quote closes it.
    if (line.size() <= 12 || !line.starts_with("SET realmlist")) continue;
    const std::size_t open = line.find('"');
    if (open == std::string_view::npos) continue;
    const std::size_t close = line.find('"', open + 1);
    const std::string_view host =
        close == std::string_view::npos ? line.substr(open + 1) : line.substr(open + 1, close - open - 1);
    // An empty quoted host ends the search with no host; later lines are not examined.
    if (host.empty()) return std::nullopt;
    return std::string(host);
  }
  return std::nullopt;
}

}  // namespace ironvale::graphics
