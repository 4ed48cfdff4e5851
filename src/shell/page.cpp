/*
 * Builds the page's content security policy and answers web-view requests from an in-memory file
 * table. serve_page strips the scheme and host prefix, drops any query or fragment, maps an empty
 * path to index.html and looks for an exact match. A hit gets its content type from the extension,
 * a miss a 404 text body. Both carry the same policy and nosniff headers.
 */
#include "shell/page.h"

#include <algorithm>
#include <array>

#include "ironvale/deployment.h"

namespace ironvale::shell {

namespace {

bool plain_source(std::string_view s) {
  const auto sep = s.find("://");
  if (sep == std::string_view::npos || sep == 0 || s.size() == sep + 3) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '-' || c == ':' || c == '/' || c == '[' || c == ']' || c == '_';
  });
}

bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(text.end() - suffix.size(), text.end(), suffix.begin(), [](char a, char b) {
    // Only the text side is folded to lowercase, so the suffix must already be lowercase;
    // "Logo.PNG" matches ".png".
    return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
  });
}

}  // namespace

std::string content_security_policy(std::span<const std::string> connect_sources) {
  std::string connect = "'self'";
  for (const auto& source : connect_sources)
    if (plain_source(source)) connect += " " + source;
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: asset: http: https:; connect-src " + connect +
         "; font-src 'self' data:; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
}

std::string content_security_policy() {
  const std::array<std::string, 5> sources = {
      "http://" + std::string(deployment::game_server_address), std::string(deployment::web_site),
      std::string(deployment::api_origin), std::string(deployment::chat_site), std::string(deployment::chat_cdn)};
  return content_security_policy(sources);
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> types = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
  }};
  for (const auto& [ext, type] : types)
    if (ends_with_ci(path, ext)) return type;
  return "application/octet-stream";
}

PageResponse serve_page(std::string_view uri, std::span<const PageFile> files, const std::string& policy) {
  PageResponse response;
  // Set before the lookup so the 404 response carries them too.
  response.headers = {{"Content-Security-Policy", policy}, {"X-Content-Type-Options", "nosniff"}};
  const std::string prefix = std::string(kPageScheme) + "://" + std::string(kPageHost) + "/";
  std::string_view path;
  if (uri.size() >= prefix.size() && ends_with_ci(uri.substr(0, prefix.size()), prefix)) {
    path = uri.substr(prefix.size());
    // kTrayPageUri reduces to index.html here, the same file as the main page.
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) path = "index.html";
    for (const auto& file : files) {
      if (file.path != path) continue;
      response.content_type = std::string(content_type_for(path));
      response.body = file.bytes;
      return response;
    }
  }
  // Static storage keeps the span in the response valid after return.
  static constexpr unsigned char not_found[] = {'N', 'o', ' ', 'e', 'n', 'c', 'o', 'n', 't', 'r', 'a', 'd', 'o'};
  response.status = 404;
  response.content_type = "text/plain";
  response.body = not_found;
  return response;
}

}  // namespace ironvale::shell
