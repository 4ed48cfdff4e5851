#pragma once
// Serving the embedded page to the web view: every file is compiled into the program and
// answered from memory under the launcher's own URI scheme, each response with the page's
// content security policy.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ironvale::shell {

inline constexpr std::string_view kPageScheme = "ironvale";
inline constexpr std::string_view kPageHost = "app";
// The main window's page and the tray-status window's page.
inline constexpr std::string_view kMainPageUri = "ironvale://app/index.html";
inline constexpr std::string_view kTrayPageUri = "ironvale://app/index.html?tray=1";

struct PageFile {
  std::string_view path;  // relative to the page's root, '/'-separated: "assets/index.js"
  std::span<const unsigned char> bytes;
};

// The page built into this program (generated at build time from the page's build output).
std::span<const PageFile> embedded_page();
// The application icons (PNG files of several sizes), built in the same way.
std::span<const PageFile> embedded_icons();

// The policy of every page response. `connect_sources` are the origins the page may reach
// besides itself; a source that is not a plain scheme://host[:port][/path] is left out, so
// a stray character in a deployment value can never add a directive.
std::string content_security_policy(std::span<const std::string> connect_sources);
// The same, with the deployment profile's five origins.
std::string content_security_policy();

struct PageResponse {
  int status = 200;
  std::string content_type;
  std::span<const unsigned char> body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one request URI (`ironvale://app/...`) from `files`. Only exact paths of the
// table are served; anything else is 404, so no request can name a file outside the page.
PageResponse serve_page(std::string_view uri, std::span<const PageFile> files, const std::string& policy);

std::string_view content_type_for(std::string_view path);

}  // namespace ironvale::shell
