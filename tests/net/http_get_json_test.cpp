// http_get_json through the command bridge, with the shared client against a loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/register.h"
#include "net/shared_http.h"
#include "app/app.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace ironvale {
namespace {

using namespace std::chrono_literals;

struct HttpGetJsonTest : ::testing::Test {
  testing::TempDir dir{"getjson"};
  app::App app{testing::test_context(dir.path())};
  testing::LoopbackServer server;
  std::atomic<int> requests{0};
  std::atomic<int> clients_made{0};
  std::mutex seen_mutex;
  std::vector<std::string> seen_paths;
  std::string seen_agent;

  void SetUp() override {
    // The standard client, but with a short whole-request limit so that a stall ends quickly.
    auto options = net::SharedHttpClient::standard_options();
    options.total_timeout = 1500ms;
    app.shared_http.configure(options, [this](const platform::HttpClientOptions& o) {
      ++clients_made;
      return platform::create_http_client(o);
    });
    net::register_commands(app.bridge, {app.shared_http, app.open_url, app.runtime});

    auto& http = server.http();
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      ++requests;
      std::lock_guard lock(seen_mutex);
      seen_paths.push_back(req.path);
      seen_agent = req.has_header("User-Agent") ? req.get_header_value("User-Agent") : "<none>";
      return httplib::Server::HandlerResponse::Unhandled;
    });
    http.Get("/news.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"([{"titulo":"Año nuevo"}])", "application/json; charset=utf-8");
    });
    http.Get("/not-json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html>no es json", "text/html");
    });
    http.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"t\":\"Espa\xF1" "a\"}", "application/json; charset=ISO-8859-1");
    });
    http.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("{}", "application/json");
    });
    http.Get("/down", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    http.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0)
        res.set_content("\"fin\"", "application/json");
      else
        res.set_redirect("/hop/" + std::to_string(left - 1));
    });
    http.Get(R"(/Mayus/(.*))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("\"" + req.path + "\"", "application/json");
    });
    http.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100, "application/json", [this](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) {
          sink.write("[1,", 3);
          return true;
        }
        server.pause(30s);
        return false;
      });
    });
    server.start();
  }

  Result<Json> get(const std::string& url) { return app.bridge.call_and_wait("http_get_json", Json{{"url", url}}); }
};

TEST_F(HttpGetJsonTest, ReturnsTheBodyAsTextUnparsed) {
  auto r = get(server.url("/news.json"));
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(r->is_string());
  EXPECT_EQ(r->get<std::string>(), R"([{"titulo":"Año nuevo"}])");

  auto html = get(server.url("/not-json"));
  ASSERT_TRUE(html.has_value()) << html.error();
  EXPECT_EQ(html->get<std::string>(), "<html>no es json");
}

TEST_F(HttpGetJsonTest, SendsTheLauncherUserAgentAndThePathUnchanged) {
  auto r = get(server.url("/Mayus/Ruta/ABC?Q=Z"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->get<std::string>(), "\"/Mayus/Ruta/ABC\"");
  std::lock_guard lock(seen_mutex);
  EXPECT_EQ(seen_agent, "Ironvale-Launcher/1.1.85");
}

TEST_F(HttpGetJsonTest, DecodesTheBodyByItsCharset) {
  auto r = get(server.url("/latin1"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->get<std::string>(), "{\"t\":\"España\"}");
}

TEST_F(HttpGetJsonTest, StatusesOutside2xxAreHttpTexts) {
  auto missing = get(server.url("/missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "HTTP 404 Not Found");
  auto down = get(server.url("/down"));
  ASSERT_FALSE(down.has_value());
  EXPECT_EQ(down.error(), "HTTP 503 Service Unavailable");
}

TEST_F(HttpGetJsonTest, FollowsTenRedirectsButNotEleven) {
  auto ten = get(server.url("/hop/10"));
  ASSERT_TRUE(ten.has_value()) << ten.error();
  EXPECT_EQ(ten->get<std::string>(), "\"fin\"");

  auto eleven = get(server.url("/hop/11"));
  ASSERT_FALSE(eleven.has_value());
  EXPECT_FALSE(eleven.error().empty());
  EXPECT_FALSE(eleven.error().starts_with("HTTP ")) << eleven.error();
}

TEST_F(HttpGetJsonTest, AStalledBodyEndsWithTheClientsTimeOutText) {
  const auto start = std::chrono::steady_clock::now();
  auto r = get(server.url("/stall"));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
  EXPECT_FALSE(r.error().starts_with("HTTP ")) << r.error();
  EXPECT_LT(took, 15s) << "ended by the limit, not by the server";
}

TEST_F(HttpGetJsonTest, RefusedUrlsNeverReachTheNetwork) {
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"ftp://127.0.0.1:" + port + "/news.json", "Solo se permiten URLs HTTP(S)."},
      {"https://localhost:" + port + "/news.json", "Origen de URL no permitido."},
      {"http://127.0.0.1.nip.io:" + port + "/news.json", "Origen de URL no permitido."},
      {"http://evil.example@127.0.0.2:" + port + "/news.json", "Origen de URL no permitido."},
  };
  for (const auto& c : cases) {
    auto r = get(c.url);
    ASSERT_FALSE(r.has_value()) << c.url;
    EXPECT_EQ(r.error(), c.error) << c.url;
  }
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(clients_made, 0) << "no client is made for a refused URL";
}

TEST_F(HttpGetJsonTest, ConcurrentFirstCallsShareOneClient) {
  std::atomic<int> good{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&] {
      auto r = get(server.url("/news.json"));
      if (r && r->get<std::string>() == R"([{"titulo":"Año nuevo"}])") ++good;
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(good, 8);
  EXPECT_EQ(clients_made, 1);
  ASSERT_TRUE(get(server.url("/news.json")).has_value());
  EXPECT_EQ(clients_made, 1) << "kept for later calls";
}

TEST_F(HttpGetJsonTest, ClientCreationFailureHasItsTextAndIsTriedAgain) {
  bool fail_next = true;
  app.shared_http.configure(net::SharedHttpClient::standard_options(), [&](const platform::HttpClientOptions& o)
                                -> std::expected<std::unique_ptr<platform::HttpClient>, std::string> {
    ++clients_made;
    if (std::exchange(fail_next, false)) return std::unexpected(std::string("sin memoria"));
    return platform::create_http_client(o);
  });
  auto first = get(server.url("/news.json"));
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error(), "no se pudo crear el cliente HTTP compartido");
  EXPECT_EQ(requests, 0);
  auto second = get(server.url("/news.json"));
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(clients_made, 2);
}

TEST_F(HttpGetJsonTest, TransportFailuresAreTheClientsText) {
  int closed_port;
  {
    testing::LoopbackServer gone;
    closed_port = gone.port();
  }
  auto r = get("http://127.0.0.1:" + std::to_string(closed_port) + "/news.json");
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
  EXPECT_FALSE(r.error().starts_with("HTTP ")) << r.error();
}

}  // namespace
}  // namespace ironvale
