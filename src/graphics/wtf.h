#pragma once
// Editing of the clients' WTF files (Config.wtf, realmlist.wtf): lines of the form
// SET <key> "<value>". Files are edited as bytes, so a stray byte that is not UTF-8 (a player's
// old Latin-1 account name) never costs the other lines; CRLF becomes LF.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "graphics/profiles.h"

namespace ironvale::graphics {

namespace fs = std::filesystem;

// Lines split at LF (a CR right before it dropped); a final LF gives no empty last line.
std::vector<std::string_view> split_wtf_lines(std::string_view text);

// True when the line, split at white space, starts with SET and then `key`, both compared
// without regard to ASCII case.
bool line_belongs_to_key(std::string_view line, std::string_view key);

// Replaces every line of `key` by `line` (appending it when there is none) and ends the text
// with one LF.
std::string upsert_set_line(std::string_view text, std::string_view key, std::string_view line);

// The same for a list of (key, line) pairs, applied in order in one pass over the text; the
// result equals one upsert_set_line after another.
std::string upsert_set_lines(std::string_view text, const std::vector<std::pair<std::string, std::string>>& lines);

// Backslashes doubled, then a backslash in front of every double quote.
std::string escape_wtf_value(std::string_view value);

// A line break or any other control character would end the SET line early and start a
// line of its own: such values are refused.
bool has_control_characters(std::string_view text);

// The SET line of a key and value: the value trimmed, refused with a control character,
// escaped unless `escape` is false (the realm list host is written as it is).
Result<std::string> make_set_line(std::string_view key, std::string_view value, bool escape);

// The file's bytes; a missing file is empty text, any other failure its error text.
Result<std::string> read_wtf_file(const fs::path& path);
// Creates the file's folder and replaces the file through a temporary sibling.
Status write_wtf_file(const fs::path& path, std::string_view text);

// The lines of a profile table for upsert_set_lines.
Result<std::vector<std::pair<std::string, std::string>>> profile_lines(std::span<const ProfileEntry> table);
// The tables of a game id: cata, pandaria, wotlk; any other id the base table then cata's.
std::vector<std::span<const ProfileEntry>> profile_tables(std::string_view game);

// Host for a clean Config.wtf: the given host trimmed, the deployment's realm list host when blank.
std::string clean_realmlist_host(std::string_view host);

// The first "SET realmlist" line's quoted host in a Config.wtf text, as the fallback keeps it.
std::optional<std::string> find_realmlist_host(std::string_view text);

}  // namespace ironvale::graphics
