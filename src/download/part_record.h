#pragma once
// What a .part file is a prefix of. A resume appends the server's current bytes to the ones
// already on disk, so it is only safe while the server still serves the very same file: the
// record beside the .part keeps the manifest URL, the server's validator and the full size,
// and a partial answer is only taken when it continues exactly that file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/http.h"

namespace ironvale::download {

namespace fs = std::filesystem;

// "Data/common.mpq.part" -> "Data/common.mpq.partinfo": not a ".part" name, so the client
// scan never takes it for an unfinished download; any other tool sees one more file of the
// same download, which lives and dies with its .part.
fs::path part_record_path(const fs::path& part);

struct PartRecord {
  std::string url;            // the manifest's url (a file-host page link stays the page link)
  std::string etag;           // a strong entity tag, quotes included; empty when none
  std::string last_modified;  // used when there is no strong entity tag
  std::uint64_t total = 0;    // the whole file's size; 0 when the server did not say
  std::string sha256;         // the manifest's digest when it had one

  bool operator==(const PartRecord&) const = default;
};

enum class RecordState { absent, damaged, present };

struct LoadedRecord {
  RecordState state = RecordState::absent;
  PartRecord record;
};

LoadedRecord load_part_record(const fs::path& record_path);
// Written beside the .part through a temporary file renamed over it: a crash leaves the old
// record or the new one, never half of one.
std::error_code save_part_record(const fs::path& record_path, const PartRecord& record);
// Deletes a .part and its record; errors are ignored (a later attempt starts over anyway).
void remove_part_files(const fs::path& part);

// The entity tag when it is a strong one ("abc"), else empty: a weak tag (W/"abc") may not
// be used to resume.
std::string strong_etag(std::string_view etag);

// The value for If-Range: the strong entity tag, else the modification date; none when the
// server gave neither.
std::optional<std::string> if_range_value(const PartRecord& record);

// A response's validators contradict the record (the server now serves another file).
bool validators_differ(const PartRecord& record, const platform::HttpResponseHead& head);

struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;  // none for "*"
};

// "bytes {first}-{last}/{total|*}"; nothing for any other form.
std::optional<ContentRange> parse_content_range(std::string_view text);

// The full size of the file when a 206 is exactly the rest of it from `offset`:
// "bytes {offset}-{last}/{total}" with last + 1 == total, and an announced length, if any,
// equal to total - offset. Anything else (another start, a short end, "*", a multipart
// answer without the header) gives nothing.
std::optional<std::uint64_t> rest_of_file_total(const platform::HttpResponseHead& head, std::uint64_t offset);

}  // namespace ironvale::download
