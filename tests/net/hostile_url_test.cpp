// URLs written so that the origin rule and an HTTP client could disagree about the host. Each is
// sent through http_get_json, the update download and the stored API base with the real client
// of this system; a server on 127.0.0.2 (a host the rule refuses) must never hear a request.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "net/url_policy.h"
#include "platform/http.h"
#include "settings/config.h"
#include "app/app.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "update/installer.h"

namespace ironvale {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

struct HostileUrlTest : ::testing::Test {
  testing::TempDir dir{"hostile"};
  app::App app{testing::test_context(dir.path())};
  testing::LoopbackServer target{"127.0.0.2"};
  std::atomic<int> requests{0};

  void SetUp() override {
    auto options = net::SharedHttpClient::standard_options();
    options.total_timeout = 3s;
    options.connect_timeout = 3s;
    app.shared_http.configure(options);
    app::register_commands(app);
    target.http().set_pre_routing_handler([this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_content("{}", "application/json");
      return httplib::Server::HandlerResponse::Handled;
    });
    target.start();
  }

  std::string port() const { return std::to_string(target.port()); }

  // Each names 127.0.0.2 where a client might read the host, and an allowed loopback name where
  // the rule might.
  std::vector<std::string> hostile() const {
    const std::string p = port();
    return {
        "http://localhost\\@127.0.0.2:" + p + "/x",
        "http://127.0.0.1\\@127.0.0.2:" + p + "/x",
        "HTTP://LOCALHOST\\@127.0.0.2:" + p + "/x",
        "http://localhost:1\\@127.0.0.2:" + p + "/x",
        "http://127.0.0.2:" + p + "\0@localhost/x"s,
        "http://127.0.0.2:" + p + "/\0@localhost/x"s,
        "http://127.0.0.2:" + p + "\t@localhost/x",
        "http://127.0.0.2:" + p + "\n@localhost/x",
        "http://127.0.0.2:" + p + "\r@localhost/x",
        "http://127.0.0.2:" + p + " @localhost/x",
        "http://127.0.0.2:" + p + "\x7f@localhost/x",
        "http://127.0.0.2:" + p + "@x@localhost/x",
        "http://u@127.0.0.2:" + p + "@localhost/x",
        "http://localhost@127.0.0.2:" + p + "/x",
        "http://127.0.0.2:" + p + "/x",
        "http://127.0.0.2:" + p + "#@localhost/",
        "http://127.0.0.2:" + p + "?@localhost/",
    };
  }
};

TEST_F(HostileUrlTest, TheServerIsReachableWithoutTheRule) {
  // Proves the zero below means something: the real client does reach 127.0.0.2.
  auto client = platform::create_http_client({});
  ASSERT_TRUE(client);
  platform::HttpSink sink;
  auto head = (*client)->get(target.url("/control"), {}, sink);
  ASSERT_TRUE(head) << head.error().text;
  EXPECT_EQ(requests, 1);
}

TEST_F(HostileUrlTest, NoEntryPointReachesARefusedHost) {
  for (const auto& url : hostile()) {
    SCOPED_TRACE(::testing::PrintToString(url));
    EXPECT_FALSE(net::check_url_allowed(url));

    auto got = app.bridge.call_and_wait("http_get_json", Json{{"url", url}});
    EXPECT_FALSE(got) << got.value_or(Json()).dump();

    auto stored = app.bridge.call_and_wait("set_config_value", Json{{"key", "apiBaseUrl"}, {"value", url}});
    EXPECT_FALSE(stored);

    update::UpdateEnvironment env{app.context, app.make_http_client, app.start_process, app.exit_process};
    update::UpdateRequest request{url, "setup.exe", std::string(64, '0'), 10};
    EXPECT_FALSE(update::install_launcher_update(env, request));
  }
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(app.config.load_config().apiBaseUrl, "");
}

TEST_F(HostileUrlTest, ClientsRefuseWhatTheyWouldCut) {
  // A NUL or a control character would let the client see a different URL than its caller.
  auto client = platform::create_http_client({});
  ASSERT_TRUE(client);
  for (const auto& url : {"http://127.0.0.2:" + port() + "\0/x"s, "http://127.0.0.2:" + port() + "/a\nb"s,
                          "http://127.0.0.2:" + port() + "/\x01"s}) {
    platform::HttpSink sink;
    auto head = (*client)->get(url, {}, sink);
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().kind, platform::HttpErrorKind::invalid_url);
  }
  EXPECT_EQ(requests, 0);
}

TEST(UrlRule, RefusesAmbiguousCharactersAnywhere) {
  for (const auto& url : {"http://localhost/a b"s, "http://localhost/a\\b"s, "http://localhost/\0"s,
                          "http://localhost/\x1f"s, "http://localhost/\x7f"s, "http://a@b@localhost/"s,
                          "http://localhost /"s, "http://localhost/\t"s}) {
    const auto ok = net::check_url_allowed(url);
    ASSERT_FALSE(ok) << ::testing::PrintToString(url);
    EXPECT_EQ(ok.error(), "Origen de URL no permitido.");
  }
  for (const auto& url : {"http://localhost/a%20b", "http://user@localhost:8/x?q=a@b#c@d", "http://127.0.0.1/@"})
    EXPECT_TRUE(net::check_url_allowed(url)) << url;
}

}  // namespace
}  // namespace ironvale
