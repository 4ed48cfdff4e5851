#pragma once
// Links to the file host's public file pages: such a page is not the file but carries a
// short-lived direct link, or a notice while the host prepares one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/http.h"

namespace ironvale::download {

inline constexpr std::string_view kRegenerationMarker = "Generating new download key";
inline constexpr int kFileHostFetches = 3;
inline constexpr std::chrono::milliseconds kFileHostWait{10'000};
// A file page is a few hundred kilobytes; a link that answers with the file itself is refused
// here rather than filling memory.
inline constexpr std::uint64_t kFileHostPageLimit = 8u << 20;

// "https://www." + domain + "/file/"
std::string file_host_page_prefix(std::string_view domain);
// Exact, case-sensitive comparison of the leading characters.
bool is_file_host_page_link(std::string_view url, std::string_view domain);

// The first (leftmost) direct link in a page: the text after href=" that starts with
// https://download, holds the domain after that and runs up to the next double quote (or the
// end of the text). One forward pass with no backtracking and no recursion, so a
// multi-megabyte page costs linear time and constant stack.
std::optional<std::string_view> find_direct_link(std::string_view page, std::string_view domain);

struct FileHostFetch {
  platform::HttpClient& client;
  std::string_view domain;
  // The waits after a page that shows the regeneration notice.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Polled while a page is fetched: a text ends the fetch with that text (a cancellation).
  std::function<std::optional<std::string>()> abort_reason;
  // No byte of a page for this long ends the resolution; measured per fetch from the last byte,
  // never across the waits.
  std::chrono::milliseconds no_data{60'000};
};

// The direct link behind a file page, or the player's text for why there is none.
Result<std::string> resolve_file_host_link(const FileHostFetch& fetch, const std::string& url);

}  // namespace ironvale::download
