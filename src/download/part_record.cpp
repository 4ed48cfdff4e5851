/*
 * Keeps the small JSON record that sits beside a .part file and judges whether a server's reply
 * may continue that file. load_part_record and save_part_record read and write the record, and
 * load turns any unexpected shape into the damaged state rather than an error. if_range_value
 * picks the validator to send with a resume. validators_differ and rest_of_file_total check the
 * reply's headers against the record and the offset already on disk, using parse_content_range.
 */
#include "download/part_record.h"

#include <charconv>
#include <fstream>
#include <random>

#include "common/json.h"
#include "common/text.h"
#include "platform/file_output.h"

namespace ironvale::download {

namespace {

// Far more than any URL and validator; a bigger file is not one of ours.
constexpr std::uintmax_t kMaxRecordBytes = 64 * 1024;

// Accepts only a whole run of decimal digits: "12" gives 12, while "", "12x", "-1" or a value
// above 2^64-1 give nothing.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || text.empty() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

fs::path part_record_path(const fs::path& part) {
  fs::path record = part;
  record += "info";
  return record;
}

LoadedRecord load_part_record(const fs::path& record_path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link in the record's place is reported as damaged
  // below instead of being read; a missing file or a failed status means no record at all.
  const auto status = fs::symlink_status(record_path, ec);
  if (ec || !fs::exists(status)) return {};
  LoadedRecord damaged{RecordState::damaged, {}};
  if (!fs::is_regular_file(status)) return damaged;
  const auto size = fs::file_size(record_path, ec);
  if (ec || size > kMaxRecordBytes) return damaged;
  std::ifstream in(record_path, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return damaged;
  const Json json = Json::parse(text, nullptr, false);
  if (!json.is_object()) return damaged;
  PartRecord r;
  for (const auto& [key, member] : {std::pair<const char*, std::string*>{"url", &r.url},
                                    {"etag", &r.etag},
                                    {"lastModified", &r.last_modified},
                                    {"sha256", &r.sha256}}) {
    // Each string member may be missing and then stays empty, but one that is present with a
    // non-string value makes the whole record damaged.
    const auto it = json.find(key);
    if (it == json.end()) continue;
    if (!it->is_string()) return damaged;
    *member = it->get<std::string>();
  }
  const auto total = json.find("total");
  // Unlike the strings, total is required and must be an unsigned integer; a record without a url
  // is damaged as well.
  if (total == json.end() || !total->is_number_unsigned()) return damaged;
  r.total = total->get<std::uint64_t>();
  if (r.url.empty()) return damaged;
  return {RecordState::present, std::move(r)};
}

std::error_code save_part_record(const fs::path& record_path, const PartRecord& record) {
  Json json = Json::object();
  json["url"] = record.url;
  json["etag"] = record.etag;
  json["lastModified"] = record.last_modified;
  json["total"] = record.total;
  json["sha256"] = record.sha256;
  const std::string text = to_json_text(json);
  // A name no other writer picks; it never ends in ".part".
  std::random_device random;
  fs::path temp = record_path;
  // For example "common.mpq.partinfo.1234.tmp". On any failure the temporary file is removed, and
  // the first error is returned; a close error is returned only when nothing failed before it.
  temp += "." + std::to_string(random()) + ".tmp";
  platform::OutputFile out;
  std::error_code ec = out.open(temp, platform::OutputFile::Mode::truncate);
  if (!ec) ec = out.write(text);
  if (const auto closed = out.close(); !ec) ec = closed;
  if (!ec) ec = platform::replace_file(temp, record_path);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
  }
  return ec;
}

void remove_part_files(const fs::path& part) {
  std::error_code ignored;
  fs::remove(part, ignored);
  fs::remove(part_record_path(part), ignored);
}

std::string strong_etag(std::string_view etag) {
  // An entity tag is a quoted string; "W/" marks a weak one.
  if (etag.size() < 2 || etag.front() != '"' || etag.back() != '"') return {};
  if (etag.substr(1, etag.size() - 2).find('"') != std::string_view::npos) return {};
  return std::string(etag);
}

std::optional<std::string> if_range_value(const PartRecord& record) {
  if (!record.etag.empty()) return record.etag;
  if (!record.last_modified.empty()) return record.last_modified;
  return std::nullopt;
}

bool validators_differ(const PartRecord& record, const platform::HttpResponseHead& head) {
  // A weak or malformed tag in the reply becomes an empty string, which never equals a stored tag,
  // so it counts as a change. The date is compared only when the record has no tag, and with
  // nothing comparable on both sides the reply is not called different.
  if (!record.etag.empty() && !head.etag.empty()) return strong_etag(head.etag) != record.etag;
  if (record.etag.empty() && !record.last_modified.empty() && !head.last_modified.empty())
    return head.last_modified != record.last_modified;
  return false;
}

std::optional<ContentRange> parse_content_range(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  constexpr std::string_view kUnit = "bytes ";
  // Outer spaces are trimmed and the unit is matched without regard to case. For example "bytes
  // 100-199/200" gives 100, 199 and 200, while a total not above last gives nothing.
  if (text.size() < kUnit.size() || ascii_lower(text.substr(0, kUnit.size())) != kUnit) return std::nullopt;
  text.remove_prefix(kUnit.size());
  const auto dash = text.find('-');
  const auto slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
  ContentRange range;
  const auto first = parse_number(text.substr(0, dash));
  const auto last = parse_number(text.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  range.first = *first;
  range.last = *last;
  const std::string_view total = text.substr(slash + 1);
  if (total != "*") {
    range.total = parse_number(total);
    if (!range.total || *range.total <= range.last) return std::nullopt;
  }
  return range;
}

std::optional<std::uint64_t> rest_of_file_total(const platform::HttpResponseHead& head, std::uint64_t offset) {
  const auto range = parse_content_range(head.content_range);
  // With offset 100, "bytes 100-199/200" and a Content-Length of 100 this gives 200; a length of
  // 50 or a start of 0 gives nothing.
  if (!range || !range->total || range->first != offset || range->last + 1 != *range->total) return std::nullopt;
  if (head.content_length && *head.content_length != *range->total - offset) return std::nullopt;
  return range->total;
}

}  // namespace ironvale::download
