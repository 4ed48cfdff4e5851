// Table tests for the network rules: the origin allowlist, open_url's schemes, status texts and
// body decoding.
#include <gtest/gtest.h>

#include "ironvale/deployment.h"
#include "net/charset.h"
#include "net/register.h"
#include "net/http_status.h"
#include "net/url_policy.h"
#include "app/app.h"
#include "support/temp_dir.h"

namespace ironvale {
namespace {

std::string host_of(std::string_view origin) {
  return std::string(origin.substr(origin.find("://") + 3));
}

std::string upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

TEST(CheckUrlAllowed, OnlyTheListedOriginsPass) {
  const std::string api = std::string(deployment::api_origin);
  const std::string api_host = host_of(deployment::api_origin);
  const std::string web = std::string(deployment::web_site);
  const std::string game = std::string(deployment::game_server_address);
  const std::string chat = std::string(deployment::chat_site);
  const std::string cdn = std::string(deployment::chat_cdn);
  const std::string ok;  // no error expected
  const std::string scheme_text = "Solo se permiten URLs HTTP(S).";
  const std::string origin_text = "Origen de URL no permitido.";
  struct Case {
    std::string url;
    std::string error;
  };
  const std::vector<Case> cases = {
      // the listed origins, any path
      {api + "/api/launcher/news?x=1#f", ok},
      {web + "/", ok},
      {"http://" + game + "/status", ok},
      {chat + "/invite/abc", ok},
      {cdn + "/widget.png", ok},
      {api, ok},
      {api + ":443/x", ok},  // the default port written out is the same origin
      // upper case in scheme and host
      {upper("https://") + upper(api_host) + "/Path/Con/Mayusculas", ok},
      {"HtTpS://" + api_host + "/x", ok},
      // loopback: http only, any port
      {"http://localhost:1420/x", ok},
      {"http://127.0.0.1/", ok},
      {"http://LOCALHOST:8080/api", ok},
      {"http://127.0.0.1:/x", ok},  // an empty port is the default one
      {"https://localhost/", origin_text},
      {"https://127.0.0.1:1420/", origin_text},
      {"http://[::1]/", origin_text},
      // another scheme, or no "//"
      {"ftp://" + api_host + "/x", scheme_text},
      {"file:///C:/Windows/win.ini", scheme_text},
      {"javascript:alert(1)", scheme_text},
      {"https:" + api_host + "/x", scheme_text},
      {"https:/" + api_host + "/x", scheme_text},
      {"//" + api_host + "/x", scheme_text},
      {"", scheme_text},
      {" " + api, scheme_text},
      // the wrong scheme for a listed host
      {"http://" + api_host + "/x", origin_text},
      {"https://" + game + "/", origin_text},
      // other ports
      {api + ":8443/x", origin_text},
      {api + ":0/", origin_text},
      {"http://" + game + ":8080/", origin_text},
      {"http://127.0.0.1:99999/", origin_text},
      {"http://localhost:80a/", origin_text},
      // an allowed host followed by more labels, or a trailing dot
      {"https://" + api_host + ".evil.example/x", origin_text},
      {"https://" + api_host + "./x", origin_text},
      {"http://127.0.0.1.evil.example/", origin_text},
      {"http://localhost.evil.example:1420/", origin_text},
      {chat + ".evil.example/", origin_text},
      {"https://evil-" + api_host + "/", origin_text},
      // user information: the host is what follows the last '@'
      {"https://" + api_host + "@evil.example/", origin_text},
      {"https://" + api_host + ":443@evil.example/", origin_text},
      {"http://127.0.0.1@evil.example/", origin_text},
      {"http://localhost:1420@evil.example/", origin_text},
      {"https://a@" + api_host + "@evil.example/", origin_text},
      // the authority ends at '/', '?', '#' and '\'
      {"http://evil.example#@127.0.0.1/", origin_text},
      {"http://evil.example?@127.0.0.1/", origin_text},
      {"http://evil.example\\@127.0.0.1/", origin_text},
      // a browser reads "\" as "/", libcurl as user information: no reading can be trusted
      {"https://" + api_host + "\\.evil.example/", origin_text},
      // hosts that cannot be parsed
      {"https:///" + api_host + "/", origin_text},
      {"http://127.0.0.%31/", origin_text},
      {"http://local host/", origin_text},
      {"http://[::1/", origin_text},
  };
  for (const auto& c : cases) {
    const auto r = net::check_url_allowed(c.url);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.url << " → " << (r ? "" : r.error());
    } else {
      ASSERT_FALSE(r.has_value()) << c.url << " was allowed";
      EXPECT_EQ(r.error(), c.error) << c.url;
    }
  }
}

struct OpenUrlFixture : ::testing::Test {
  testing::TempDir dir{"openurl"};
  app::App app{testing::test_context(dir.path())};
  std::vector<std::string> opened;

  void SetUp() override {
    app.open_url = [this](const std::string& url) -> Status {
      opened.push_back(url);
      return {};
    };
    net::register_commands(app.bridge, {app.shared_http, app.open_url, app.runtime});
  }
};

TEST_F(OpenUrlFixture, WebAndMailLinksLeaveAsReceivedOthersAreRefused) {
  struct Case {
    std::string url;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"https://Example.COM/Ruta?Q=Á#Frag", true},
      {"HTTP://example.com/", true},
      {"http://192.0.2.99:8080/x y", true},  // any web address: no origin rule here
      {"mailto:soporte@example.com?subject=Hola", true},
      {"MAILTO:Alguien@Example.com", true},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"ftp://example.com/", false},
      {"javascript:alert(1)", false},
      {"mailto", false},
      {"https:/example.com", false},
      {"", false},
      {" https://example.com", false},
  };
  for (const auto& c : cases) {
    opened.clear();
    const auto r = app.bridge.call_and_wait("open_url", Json{{"url", c.url}});
    if (c.accepted) {
      ASSERT_TRUE(r.has_value()) << c.url << ": " << r.error();
      EXPECT_TRUE(r->is_null());
      EXPECT_EQ(opened, std::vector<std::string>{c.url}) << "handed over exactly as received";
    } else {
      ASSERT_FALSE(r.has_value()) << c.url;
      EXPECT_EQ(r.error(), "Tipo de URL no permitido.");
      EXPECT_TRUE(opened.empty()) << c.url;
    }
  }
}

TEST_F(OpenUrlFixture, TheOpenersFailureIsTheCommandsError) {
  app.open_url = [](const std::string&) -> Status { return fail("No hay aplicacion asociada"); };
  const auto r = app.bridge.call_and_wait("open_url", Json{{"url", "https://example.com"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "No hay aplicacion asociada");
}

TEST(HttpStatusText, CodeSpaceReason) {
  const std::vector<std::pair<int, std::string>> cases = {
      {200, "200 OK"},
      {206, "206 Partial Content"},
      {301, "301 Moved Permanently"},
      {308, "308 Permanent Redirect"},
      {404, "404 Not Found"},
      {408, "408 Request Timeout"},
      {413, "413 Content Too Large"},
      {416, "416 Range Not Satisfiable"},
      {429, "429 Too Many Requests"},
      {451, "451 Unavailable For Legal Reasons"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {511, "511 Network Authentication Required"},
      {299, "299 <unknown status code>"},
      {306, "306 <unknown status code>"},
      {418, "418 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(net::http_status_text(code), text);
}

TEST(DecodeBody, ByBomThenCharsetElseUtf8) {
  struct Case {
    const char* what;
    std::string body;
    std::string content_type;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no charset is UTF-8", "ni\xC3\xB1o", "application/json", "niño"},
      {"no content type at all", "ni\xC3\xB1o", "", "niño"},
      {"utf-8 named", "ni\xC3\xB1o", "application/json; charset=utf-8", "niño"},
      {"name in upper case and quotes", "ni\xC3\xB1o", "text/plain;CHARSET=\"UTF-8\"", "niño"},
      {"other parameters first", "ni\xC3\xB1o", "text/plain; format=flowed; charset=utf8", "niño"},
      {"invalid UTF-8 becomes U+FFFD", "a\xFF" "b\xC3", "application/json", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"UTF-8 BOM dropped", "\xEF\xBB\xBF{}", "application/json", "{}"},
      {"latin1", "ni\xF1o \xE1", "text/plain; charset=latin1", "niño á"},
      {"iso-8859-1", "Espa\xF1" "a", "application/json; charset=ISO-8859-1", "España"},
      {"us-ascii reads as windows-1252", "caf\xE9", "text/plain; charset=us-ascii", "café"},
      {"windows-1252 specials", "\x80 \x93hola\x94 \x85", "text/plain; charset=windows-1252", "€ “hola” …"},
      {"utf-16le", std::string("n\0i\0\xF1\0o\0", 8), "text/plain; charset=utf-16le", "niño"},
      {"utf-16be", std::string("\0n\0i\0\xF1\0o", 8), "text/plain; charset=utf-16be", "niño"},
      {"utf-16le BOM wins over the label", std::string("\xFF\xFE" "a\0", 4), "text/plain; charset=latin1", "a"},
      {"utf-16be BOM without label", std::string("\xFE\xFF\0a", 4), "", "a"},
      {"utf-16 surrogate pair", std::string("\x3D\xD8\x00\xDE", 4), "text/plain; charset=utf-16le", "\xF0\x9F\x98\x80"},
      {"utf-16 lone surrogate", std::string("\x00\xD8" "a\0", 4), "text/plain; charset=utf-16le", "\xEF\xBF\xBD" "a"},
      {"utf-16 odd last byte", std::string("a\0b", 3), "text/plain; charset=utf-16le", "a\xEF\xBF\xBD"},
      {"unknown charset is UTF-8", "ni\xC3\xB1o\xFF", "text/plain; charset=x-desconocido", "niño\xEF\xBF\xBD"},
      {"empty charset is UTF-8", "ni\xC3\xB1o", "text/plain; charset=", "niño"},
      {"empty body", "", "text/plain; charset=utf-16le", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(net::decode_body(c.body, c.content_type), c.text) << c.what;
}

}  // namespace
}  // namespace ironvale
