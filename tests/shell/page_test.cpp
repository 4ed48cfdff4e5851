/*
 * Tests the page side of the shell: building the Content-Security-Policy, serving embedded files
 * on the custom scheme, encoding argument lists and a directory as bytes, and deriving instance
 * names. content_security_policy places valid origins in connect-src and silently drops malformed
 * ones; its no-argument form supplies a built-in origin list. serve_page answers only exact paths
 * from a file table and puts the policy header first on every response, 404s included.
 * decode_handover must invert encode_handover for any bytes and return nullopt for anything
 * truncated, padded, inconsistent or over kMaxHandoverBytes.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "shell/instance.h"
#include "shell/page.h"

namespace ironvale {
namespace {

// Views the text's storage without copying; the callers pass literals, so the views outlive the
// file table.
std::span<const unsigned char> bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::string text(std::span<const unsigned char> b) { return {b.begin(), b.end()}; }

TEST(Page, PolicyDirectivesAndTheConnectSources) {
  const std::array<std::string, 6> sources = {
      "http://203.0.113.7", "https://www.example.test", "https://launcher-api.example.test",
      "https://discord.com", "https://cdn.discordapp.com",
      "https://x.test; script-src 'unsafe-eval'"};  // a stray ';' must not add a directive
  // The sixth source carries a ';' and a quoted directive; the expected policy shows it dropped
  // whole, leaving five origins.
  const std::string csp = shell::content_security_policy(sources);
  EXPECT_EQ(csp,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: asset: http: https:; connect-src 'self' http://203.0.113.7 "
            "https://www.example.test https://launcher-api.example.test https://discord.com "
            "https://cdn.discordapp.com; font-src 'self' data:; object-src 'none'; frame-src 'none'; "
            "base-uri 'none'; form-action 'none'");
  // An empty text, a bare scheme, a missing scheme, whitespace, a newline or a quote each make the
  // source invalid, so connect-src is left with 'self' alone.
  for (const std::string bad : {"", "https://", "no-scheme.test", "https://a b", "https://a\nb", "https://a'"}) {
    const std::array<std::string, 1> one = {bad};
    EXPECT_NE(shell::content_security_policy(one).find("connect-src 'self'; "), std::string::npos) << bad;
  }
}

TEST(Page, ProfilePolicyCarriesFiveOrigins) {
  const std::string csp = shell::content_security_policy();
  const auto start = csp.find("connect-src 'self' ");
  ASSERT_NE(start, std::string::npos);
  // Cuts the connect-src directive at the next ';'.
  const std::string connect = csp.substr(start, csp.find(';', start) - start);
  // "connect-src 'self' a b c d e" has one space after each of the two leading words plus four
  // between five origins, six in all.
  EXPECT_EQ(std::count(connect.begin(), connect.end(), ' '), 6) << connect;
  EXPECT_NE(connect.find(" http://"), std::string::npos) << "the game server over plain http";
}

TEST(Page, ServesExactPathsOnlyWithThePolicy) {
  const std::array<shell::PageFile, 3> files = {{
      {"index.html", bytes("<html>")},
      {"assets/index-1a2b.js", bytes("js")},
      {"assets/back.JPG", bytes("jpg")},
  }};
  struct Case {
    const char* uri;
    int status;
    const char* type;
    const char* body;
  };
  // Query and fragment are ignored, a bare "/" means index.html, and the type follows the
  // extension regardless of case; dot segments, a doubled slash, percent-escapes, another host or
  // another scheme are never normalised or decoded, so each gets the 404.
  const Case cases[] = {
      {"ironvale://app/index.html", 200, "text/html", "<html>"},
      {"ironvale://app/index.html?tray=1", 200, "text/html", "<html>"},
      {"ironvale://app/index.html#x", 200, "text/html", "<html>"},
      {"ironvale://app/", 200, "text/html", "<html>"},
      {"ironvale://app/?tray=1", 200, "text/html", "<html>"},
      {"ironvale://app/assets/index-1a2b.js", 200, "text/javascript", "js"},
      {"ironvale://app/assets/back.JPG", 200, "image/jpeg", "jpg"},
      {"ironvale://app/assets/../index.html", 404, "text/plain", "No encontrado"},
      {"ironvale://app//index.html", 404, "text/plain", "No encontrado"},
      {"ironvale://app/%69ndex.html", 404, "text/plain", "No encontrado"},
      {"ironvale://app/index.html%00.png", 404, "text/plain", "No encontrado"},
      {"ironvale://app/missing.js", 404, "text/plain", "No encontrado"},
      {"ironvale://other/index.html", 404, "text/plain", "No encontrado"},
      {"file:///etc/passwd", 404, "text/plain", "No encontrado"},
      {"", 404, "text/plain", "No encontrado"},
  };
  for (const auto& c : cases) {
    const auto r = shell::serve_page(c.uri, files, "POLICY");
    EXPECT_EQ(r.status, c.status) << c.uri;
    EXPECT_EQ(r.content_type, c.type) << c.uri;
    EXPECT_EQ(text(r.body), c.body) << c.uri;
    ASSERT_FALSE(r.headers.empty());
    // The policy header comes first even on a 404, so no response leaves without it.
    EXPECT_EQ(r.headers.front(), (std::pair<std::string, std::string>{"Content-Security-Policy", "POLICY"})) << c.uri;
  }
  // A NUL inside the URI cannot cut a path short into a match.
  const std::string with_nul("ironvale://app/index.html\0.js", 29);
  EXPECT_EQ(shell::serve_page(with_nul, files, "P").status, 404);
}

// The cases cover empty lists and strings, embedded NUL, newlines, spaces and non-ASCII bytes.
TEST(Handover, RoundTripsAnyBytes) {
  const shell::Handover cases[] = {
      {{}, ""},
      {{"/usr/bin/ironvale-launcher"}, "/home/ana"},
      {{"a", std::string("b\0c", 3), "línea\nnueva", ""}, "/carpeta con espacios/ñ"},
  };
  for (const auto& h : cases) EXPECT_EQ(shell::decode_handover(shell::encode_handover(h)), h);
}

TEST(Handover, RejectsAnythingElse) {
  const std::string good = shell::encode_handover({{"x", "y"}, "/w"});
  // Rejected inputs include the empty text, a missing header, a truncated or padded valid
  // encoding, hand-built bodies whose counts disagree with what follows, and input just over the
  // size limit.
  const std::string rejected[] = {
      "",
      "hello",
      good.substr(0, good.size() - 1),                    // cut short
      good + "extra",                                     // trailing bytes
      "IRONVALE-HANDOVER-1\n" + std::string("\x01\0\0\0", 4) + "9",  // counts more args than sent
      "IRONVALE-HANDOVER-1\n" + std::string("\x02\0\0\0", 4) + "-1",
      "IRONVALE-HANDOVER-1\n" + std::string("\xff\xff\xff\xff", 4),
      std::string(shell::kMaxHandoverBytes + 1, 'a'),
  };
  for (const auto& bytes : rejected) EXPECT_EQ(shell::decode_handover(bytes), std::nullopt) << bytes.size();
  // One argument already at the limit exceeds it once framing is added, so the decoder refuses
  // even the encoder's own output.
  shell::Handover big{{std::string(shell::kMaxHandoverBytes, 'x')}, "/"};
  EXPECT_EQ(shell::decode_handover(shell::encode_handover(big)), std::nullopt);
}

// The name is deterministic, carries a fixed prefix, and changes with either the user id or the
// settings folder.
TEST(Handover, InstanceNamesSeparateUsersAndSettingsFolders) {
  const auto a = shell::instance_name("1000", "/home/ana/.config/Ironvale/NewLauncher");
  EXPECT_TRUE(a.starts_with("com.ironvale.launcher-"));
  EXPECT_EQ(a, shell::instance_name("1000", "/home/ana/.config/Ironvale/NewLauncher"));
  EXPECT_NE(a, shell::instance_name("1001", "/home/ana/.config/Ironvale/NewLauncher"));
  EXPECT_NE(a, shell::instance_name("1000", "/tmp/x/Ironvale/NewLauncher"));
  // "10"+"00/x" and "100"+"0/x" concatenate to the same text, so the name must keep the two parts
  // apart.
  EXPECT_NE(shell::instance_name("10", "00/x"), shell::instance_name("100", "0/x"));
}

}  // namespace
}  // namespace ironvale
