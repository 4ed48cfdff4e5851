#include "server.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "common/text.h"

namespace ironvale::demo {

namespace {

using Clock = std::chrono::steady_clock;

// Strips only spaces and tabs, the optional whitespace allowed around header tokens; an all-blank
// input becomes empty.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits only, no sign, no overflow.
bool parse_u64(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  // Scanned before from_chars so that any non-digit, such as a sign, a space or an embedded NUL,
  // fails the whole field instead of ending the number early.
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // A value above 2^64-1 makes from_chars report result_out_of_range, so it is rejected instead of
  // wrapping; the pointer check requires every character to be consumed.
  return ec == std::errc() && ptr == s.data() + s.size();
}

// "Tue, 01 Dec 2026 00:00:00 GMT" for seconds since 1970 (days-to-civil conversion).
std::string http_date(std::int64_t seconds) {
  // Index 0 is Thursday because the epoch's first day was a Thursday, so days % 7 picks the
  // weekday directly.
  static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::int64_t days = seconds / 86400;
  const std::int64_t rest = seconds % 86400;
  // Shifts the day count onto a calendar whose years start in March, which puts the leap day at
  // the end of each year; an era is one 400-year Gregorian cycle of 146097 days.
  std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  // Year within the era, 0 to 399, corrected for the leap days of the 4-, 100- and 400-year rules;
  // doy is then the day within that March-based year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March (0 is March, 11 is February); m maps it back to 1 to 12, and
  // January and February belong to the next civil year, hence the +1 on y.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[days % 7], static_cast<int>(d),
                kMonths[m - 1], static_cast<int>(y), static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return buf;
}

// Replaces the five HTML-significant characters with entities, so a request path placed in the
// page cannot open tags or attributes.
std::string html_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return sanitize_utf8(out);
}

std::string web_page(std::string_view path) {
  return "<!doctype html>\n<html lang=\"es\"><head><meta charset=\"utf-8\"><title>Morvane-WoW (demo)</title>"
         "<style>body{background:#070403;color:#e9e5da;font-family:Inter,'Segoe UI',system-ui,sans-serif;"
         "display:grid;place-items:center;min-height:100vh;margin:0}main{max-width:34rem;padding:2rem;"
         "border:1px solid #ff7018;border-radius:12px;background:#12151e}h1{color:#ffd36b}code{color:#ff7018}</style>"
         "</head><body><main><h1>Morvane-WoW</h1><p>Esta es una página de demostración del servidor local. "
         "En el servidor real aquí estaría <code>" +
         html_escape(path) + "</code>.</p></main></body></html>\n";
}

}  // namespace

// An empty return value means whole, so a malformed or unsupported header falls back to a 200 with
// the full body. Example with size 1000: "bytes=900-5000" gives first 900 and last 5000, last is
// clamped to 999, and the result is offset 900, length 100.
RangeChoice choose_range(std::string_view range, std::string_view if_range, std::string_view etag,
                         std::string_view last_modified, std::uint64_t size) {
  range = trim_ows(range);
  if (range.empty()) return {};
  // Compared by exact equality, so a weak tag such as W/"abc" never matches the strong ETag and
  // the whole file is sent.
  if_range = trim_ows(if_range);
  // A weak or stale validator means the client's prefix may be of other bytes.
  if (!if_range.empty() && if_range != etag && if_range != last_modified) return {};
  const auto eq = range.find('=');
  // The unit is trimmed and matched case-insensitively, so "Bytes = 10 - 19" is accepted.
  if (eq == std::string_view::npos || !iequals_ascii(trim_ows(range.substr(0, eq)), "bytes")) return {};
  const auto spec = trim_ows(range.substr(eq + 1));
  // Several ranges are not served as multipart; the whole file is sent instead.
  if (spec.find(',') != std::string_view::npos) return {};
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  const auto first_text = trim_ows(spec.substr(0, dash));
  const auto last_text = trim_ows(spec.substr(dash + 1));
  std::uint64_t first = 0, last = 0;
  if (first_text.empty()) {
    // Suffix range: the last N bytes.
    if (!parse_u64(last_text, last)) return {};
    // "bytes=-0" asks for nothing, and an empty file has no last bytes, so both get 416 rather
    // than the whole file.
    if (last == 0 || size == 0) return {RangeChoice::unsatisfiable};
    // A suffix longer than the file covers all of it: "-5000" on 1000 bytes gives offset 0, length
    // 1000.
    const auto n = std::min(last, size);
    return {RangeChoice::partial, size - n, n};
  }
  if (!parse_u64(first_text, first)) return {};
  if (last_text.empty()) {
    // An open end runs to the last byte; for an empty file last stays 0, and the first >= size
    // check below turns the request into 416.
    last = size == 0 ? 0 : size - 1;
  } else {
    // A reversed range such as 20-10 counts as malformed, so it gets the whole file and not a 416.
    if (!parse_u64(last_text, last) || last < first) return {};
    if (size > 0) last = std::min(last, size - 1);
  }
  // Only a start at or past the end is unsatisfiable: "bytes=1000-" on 1000 bytes is 416, while
  // "bytes=999-999" is one byte.
  if (first >= size) return {RangeChoice::unsatisfiable};
  return {RangeChoice::partial, first, last - first + 1};
}

// Reads the first 12 hex digits (48 bits) of the digest as a number and subtracts it, modulo ten
// years of seconds, from kEnd, so the same content always gets the same date. Expects lowercase
// hex. Example: a digest starting "00000000000a" gives n = 10, a date ten seconds before kEnd.
std::string last_modified_for(std::string_view sha256) {
  // Within the ten years before 2026-12-01, chosen by the digest.
  constexpr std::int64_t kEnd = 1796083200;
  std::uint64_t n = 0;
  for (const char c : sha256.substr(0, 12)) n = n * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  return http_date(kEnd - static_cast<std::int64_t>(n % (10ull * 365 * 86400)));
}

DemoServer::DemoServer(const ServerOptions& options) : options_(options) {}

DemoServer::~DemoServer() { stop(); }

Result<std::unique_ptr<DemoServer>> DemoServer::create(const ServerOptions& options) {
  // Uses new because the constructor is private, which rules out make_unique.
  std::unique_ptr<DemoServer> server(new DemoServer(options));
  auto& http = server->http_;
  // Without SO_REUSEPORT (the library's default on Linux), a second server on the same port is
  // refused instead of silently sharing the connections with the first.
  http.set_socket_options([](socket_t sock) {
    int yes = 1;
#ifdef _WIN32
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
#else
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
#endif
  });
  http.set_keep_alive_timeout(2);
  if (options.port == 0) {
    // Port 0 lets the library pick a free port and return it; a non-positive result means binding
    // failed.
    server->port_ = http.bind_to_any_port("127.0.0.1");
    if (server->port_ <= 0) return fail("No hay ningun puerto libre en 127.0.0.1.");
  } else {
    if (options.port < 0 || options.port > 65535) return fail("Puerto no valido: " + std::to_string(options.port));
    if (!http.bind_to_port("127.0.0.1", options.port))
      return fail("No se pudo escuchar en 127.0.0.1:" + std::to_string(options.port) +
                  " (el puerto ya esta en uso, quiza por otro servidor de demostracion).");
    server->port_ = options.port;
  }
  // Loaded only after binding because the answers embed the origin, which needs the real port.
  auto catalog = Catalog::load(options.data_dir, server->origin());
  if (!catalog) return fail("Datos de la demo en " + path_to_utf8(options.data_dir) + ": " + catalog.error());
  server->catalog_ = std::move(*catalog);
  // Listening starts only in run, so no request is served before the catalog and routes are in
  // place.
  server->install_routes();
  return server;
}

std::string DemoServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void DemoServer::run() {
  // A stop that comes before run makes run return at once instead of listening.
  if (stopping_) return;
  http_.listen_after_bind();
}

void DemoServer::stop() {
  // The flag is set before the library is stopped, so content providers already in flight see it
  // and abort.
  stopping_ = true;
  http_.stop();
}

void DemoServer::install_routes() {
  if (options_.log) {
    http_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      // The target comes straight from the client, so it is sanitized before printing.
      std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), sanitize_utf8(req.target).c_str(), res.status);
    });
  }

  // Routes are tried in the order they are registered, so the catch-all "/.*" registered last only
  // gets paths that no earlier pattern matched.
  http_.Get("/api/.*", [this](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    // A null result means there is no stored answer for this path and query, which gets a JSON
    // 404.
    if (const auto* answer = catalog_.api_answer(req.path, req.params)) {
      res.set_content(*answer, "application/json; charset=utf-8");
    } else {
      res.status = 404;
      res.set_content("{\"error\": \"No encontrado\"}\n", "application/json; charset=utf-8");
    }
  });

  http_.Get("/media/([^/]+)", [this](const httplib::Request& req, httplib::Response& res) {
    // matches[1] is the single segment after /media/; a path with a further slash matches no media
    // route and falls through to the catch-all page.
    if (const auto* media = catalog_.media(req.matches[1].str())) {
      res.set_header("Cache-Control", "max-age=3600");
      res.set_content(media->bytes, media->content_type.c_str());
    } else {
      res.status = 404;
    }
  });

  http_.Get("/files/.*", [this](const httplib::Request& req, httplib::Response& res) {
    const DemoFile* file = catalog_.file(req.path);
    // The library's own range code trusts the parsed ranges unchecked (a start past the end
    // underflows); ranges are answered here instead, and the library must see none.
    const_cast<httplib::Request&>(req).ranges.clear();
    if (!file) {
      res.status = 404;
      res.set_content("No encontrado\n", "text/plain; charset=utf-8");
      return;
    }
    // Derived again on each request from the digest, so Last-Modified and the If-Range value
    // compared against it are always the same string.
    const auto modified = last_modified_for(file->sha256);
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("ETag", file->etag);
    res.set_header("Last-Modified", modified);
    const auto choice = choose_range(req.get_header_value("Range"), req.get_header_value("If-Range"), file->etag,
                                     modified, file->size);
    if (choice.kind == RangeChoice::unsatisfiable) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(file->size));
      return;
    }
    std::uint64_t offset = 0, length = file->size;
    if (choice.kind == RangeChoice::partial) {
      offset = choice.offset;
      length = choice.length;
      res.status = 206;
      // Both ends are inclusive: offset 10 with length 10 gives "bytes 10-19/size".
      res.set_header("Content-Range", "bytes " + std::to_string(offset) + "-" + std::to_string(offset + length - 1) +
                                          "/" + std::to_string(file->size));
    }
    // Only an empty file reaches here, because a partial choice always has a length of at least 1;
    // it is answered without a content provider.
    if (length == 0) {
      res.set_content("", "application/octet-stream");
      return;
    }
    // rate / 20 aims at about twenty chunks a second, kept between 1 KiB and 64 KiB; at 262144
    // bytes/s a chunk is 13107 bytes.
    const std::uint64_t rate = options_.rate;
    // With a rate, small chunks keep the pace even; without, large ones keep it fast.
    const std::size_t chunk = rate == 0 ? (1 << 16) : static_cast<std::size_t>(std::clamp<std::uint64_t>(rate / 20, 1024, 1 << 16));
    // Held through a shared_ptr so every copy of the provider paces from one start time, taken
    // when the handler runs.
    const auto started = std::make_shared<Clock::time_point>(Clock::now());
    res.set_content_provider(
        static_cast<std::size_t>(length), "application/octet-stream",
        [this, file, offset, chunk, rate, started](std::size_t at, std::size_t left, httplib::DataSink& sink) {
          // at is the offset within the answer already sent, and left is what remains; each call
          // sends at most one chunk.
          const std::size_t n = std::min(left, chunk);
          if (rate > 0) {
            // Wait until the bytes already sent are due at this rate.
            const auto due = *started + std::chrono::microseconds(at * 1000000ull / rate);
            while (Clock::now() < due) {
              if (stopping_) return false;
              // Sleeping at most 20 ms at a time bounds how long a throttled answer takes to
              // notice stop.
              std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(20)));
            }
          }
          if (stopping_) return false;
          std::vector<char> buf(n);
          // offset + at maps the answer's position onto the file: for a range starting at 1000, at
          // = 0 reads file byte 1000.
          Catalog::read(*file, offset + at, buf.data(), n);
          return sink.write(buf.data(), n);
        });
  });

  // The web site's pages, the forum, the store and the invite: one local page, so that the
  // demo's links open something without leaving the machine.
  http_.Get("/.*", [](const httplib::Request& req, httplib::Response& res) {
    // Any path that no earlier route matched, such as /store or /media/a/b, gets this page with
    // status 200.
    res.set_content(web_page(req.path), "text/html; charset=utf-8");
  });
}

}  // namespace ironvale::demo
