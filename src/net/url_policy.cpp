#include "net/url_policy.h"

#include <array>
#include <charconv>

#include "common/text.h"
#include "ironvale/deployment.h"

namespace ironvale::net {

namespace {

int default_port(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

Origin deployment_origin(std::string_view url) {
  auto parsed = parse_origin(ascii_lower(url));
  return parsed ? *parsed : Origin{};
}

Origin http_host_origin(std::string_view host) { return Origin{"http", ascii_lower(host), 80}; }

}  // namespace

bool is_unambiguous_url(std::string_view url) {
  for (const char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '\\') return false;
  }
  // More than one '@' before the path: browsers take the host after the last, libcurl after the first.
  const auto scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos) {
    const std::string_view rest = url.substr(scheme_end + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != authority.rfind('@')) return false;
  }
  return true;
}

Result<Origin> parse_origin(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return fail("no scheme");
  Origin origin;
  origin.scheme = ascii_lower(url.substr(0, scheme_end));
  if (origin.scheme != "http" && origin.scheme != "https") return fail("not http(s)");
  std::string_view rest = url.substr(scheme_end + 3);
  // The authority ends at the first '/', '?', '#' — and a browser also ends it at '\'.
  const auto end = rest.find_first_of("/?#\\");
  std::string_view authority = rest.substr(0, end);
  // Anything before an '@' is user information; the host is what follows the last '@'.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port_text;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("bad IPv6 host");
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("bad authority");
      port_text = after.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port_text = authority.substr(colon + 1);
  }
  if (host.empty()) return fail("empty host");
  for (const char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '%' || c == '<' || c == '>' || c == '^' || c == '|') return fail("bad host");
  }
  origin.host = ascii_lower(host);
  origin.port = default_port(origin.scheme);
  if (!port_text.empty()) {
    int port = 0;
    const auto [ptr, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc() || ptr != port_text.data() + port_text.size() || port < 0 || port > 65535)
      return fail("bad port");
    origin.port = port;
  }
  return origin;
}

Status check_url_allowed(std::string_view url) {
  const auto refused = [] { return fail("Origen de URL no permitido."); };
  const std::string lowered = ascii_lower(url);
  if (!lowered.starts_with("http://") && !lowered.starts_with("https://")) return fail("Solo se permiten URLs HTTP(S).");
  // HTTP clients and browsers read these characters differently (libcurl takes "\\" as part of
  // the user information, a NUL ends the text it sees), so no reading of a URL holding them can
  // be trusted to name the host the client will reach.
  if (!is_unambiguous_url(url)) return refused();
  const auto origin = parse_origin(lowered);
  if (!origin) return refused();
  const std::array<Origin, 5> allowed = {
      deployment_origin(deployment::web_site),
      deployment_origin(deployment::api_origin),
      http_host_origin(deployment::game_server_address),
      deployment_origin(deployment::chat_site),
      deployment_origin(deployment::chat_cdn),
  };
  for (const auto& o : allowed)
    if (!o.host.empty() && *origin == o) return {};
  if (origin->scheme == "http" && (origin->host == "127.0.0.1" || origin->host == "localhost")) return {};
  return refused();
}

Status check_openable_url(std::string_view url) {
  const std::string lowered = ascii_lower(url);
  if (lowered.starts_with("http://") || lowered.starts_with("https://") || lowered.starts_with("mailto:")) return {};
  return fail("Tipo de URL no permitido.");
}

}  // namespace ironvale::net
