/*
 * Resolves a redirect target against the URL it came from, as RFC 3986 does: split breaks each
 * text into scheme, authority, path, query and fragment, resolve_location takes each part from the
 * reference or the base, merge joins a relative path to the base's folder, and remove_dot_segments
 * collapses "." and "..". The parts are string_views into the two inputs, so they live only during
 * the call; the result is a new string.
 */
#include "common/url_reference.h"

#include <optional>

namespace ironvale {

namespace {

// The five parts of a URI reference, split the way RFC 3986 appendix B does.
struct Parts {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

bool is_scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

Parts split(std::string_view s) {
  Parts p;
  // The fragment is cut first and the query second, so a '?' after '#' stays in the fragment.
  if (const auto hash = s.find('#'); hash != std::string_view::npos) {
    p.fragment = s.substr(hash + 1);
    s = s.substr(0, hash);
  }
  if (const auto q = s.find('?'); q != std::string_view::npos) {
    p.query = s.substr(q + 1);
    s = s.substr(0, q);
  }
  // A scheme is letters, digits, '+', '-' and '.' before the first ':' that comes before any '/'.
  if (const auto colon = s.find(':'); colon != std::string_view::npos && colon > 0 && colon < s.find('/')) {
    bool ok = true;
    for (std::size_t i = 0; i < colon && ok; ++i) ok = is_scheme_char(s[i], i == 0);
    if (ok) {
      p.scheme = s.substr(0, colon);
      s = s.substr(colon + 1);
    }
  }
  if (s.starts_with("//")) {
    s.remove_prefix(2);
    const auto slash = s.find('/');
    p.authority = s.substr(0, slash);
    // The authority runs to the next '/', or to the end with an empty path: "//host" gives
    // authority "host" and path "".
    s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
  }
  p.path = s;
  return p;
}

std::string merge(const Parts& base, std::string_view path) {
  if (base.authority && base.path.empty()) return "/" + std::string(path);
  const auto slash = base.path.rfind('/');
  // Otherwise everything after the base path's last '/' is replaced: base path "/a/b" and "c" give
  // "/a/c".
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(base.path.substr(0, slash + 1)) + std::string(path);
}

}  // namespace

std::string remove_dot_segments(std::string_view path) {
  std::string in(path);
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.erase(0, 3);
    } else if (in.starts_with("./")) {
      in.erase(0, 2);
    } else if (in.starts_with("/./")) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string("/") : in.substr(3);
      const auto slash = out.rfind('/');
      out.resize(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // Searching from 1 when the rest starts with '/' keeps that slash with its segment, so each
      // step moves one "/name" into the output.
      const auto next = in.find('/', in.front() == '/' ? 1 : 0);
      out += in.substr(0, next);
      in = next == std::string::npos ? std::string() : in.substr(next);
    }
  }
  return out;
}

std::string resolve_location(std::string_view base_text, std::string_view reference) {
  const Parts base = split(base_text);
  const Parts ref = split(reference);
  std::optional<std::string_view> scheme, authority, query;
  std::string path;
  // The four cases pick each part from the reference down to the first part it has; the fragment
  // always comes from the reference, and the base's fragment is never kept.
  if (ref.scheme) {
    scheme = ref.scheme;
    authority = ref.authority;
    path = remove_dot_segments(ref.path);
    query = ref.query;
  } else {
    scheme = base.scheme;
    if (ref.authority) {
      authority = ref.authority;
      path = remove_dot_segments(ref.path);
      query = ref.query;
    } else {
      authority = base.authority;
      if (ref.path.empty()) {
        path = std::string(base.path);
        query = ref.query ? ref.query : base.query;
      } else {
        path = remove_dot_segments(ref.path.starts_with('/') ? std::string(ref.path) : merge(base, ref.path));
        query = ref.query;
      }
    }
  }
  std::string out;
  if (scheme) out.append(*scheme).push_back(':');
  if (authority) out.append("//").append(*authority);
  out += path;
  if (query) out.append("?").append(*query);
  if (ref.fragment) out.append("#").append(*ref.fragment);
  return out;
}

}  // namespace ironvale
