// The platform HTTP client (libcurl or WinHTTP) against a real loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/http.h"
#include "support/loopback_server.h"

namespace ironvale {
namespace {

using namespace std::chrono_literals;
using platform::HttpClientOptions;
using platform::HttpErrorKind;
using platform::HttpHeaders;

constexpr char kGzipBody[] =
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\xc8\xcf\x49\x54\x48\xce\xcf\x2d\x28\xca\xcc\xcd\x4c\xc9\x07\x00"
    "\xe3\x5d\x9d\xbf\x0f\x00\x00\x00";

std::string header_or_dash(const httplib::Request& req, const char* name) {
  return req.has_header(name) ? req.get_header_value(name) : "-";
}

struct Fetched {
  std::optional<platform::HttpResponseHead> head;  // as given to on_head
  std::string body;
  int chunks = 0;
  std::expected<platform::HttpResponseHead, platform::HttpError> result;
};

Fetched fetch(platform::HttpClient& client, const std::string& url, const HttpHeaders& headers = {},
              std::function<bool()> should_abort = {}) {
  Fetched f;
  platform::HttpSink sink;
  sink.on_head = [&](const platform::HttpResponseHead& h) {
    EXPECT_FALSE(f.head.has_value()) << "on_head called twice";
    f.head = h;
    return true;
  };
  sink.on_chunk = [&](std::string_view chunk) {
    EXPECT_TRUE(f.head.has_value()) << "a chunk before the head";
    f.body.append(chunk);
    ++f.chunks;
    return true;
  };
  sink.should_abort = std::move(should_abort);
  f.result = client.get(url, headers, sink);
  return f;
}

std::unique_ptr<platform::HttpClient> make_client(HttpClientOptions options = {}) {
  auto client = platform::create_http_client(options);
  EXPECT_TRUE(client.has_value()) << (client ? "" : client.error());
  return client ? std::move(*client) : nullptr;
}

struct HttpClientTest : ::testing::Test {
  testing::LoopbackServer server;
  std::string big_body;
  std::string range_seen;

  void SetUp() override {
    big_body.resize(3 * 1024 * 1024 + 17);
    for (size_t i = 0; i < big_body.size(); ++i) big_body[i] = static_cast<char>((i * 131) % 251);
    auto& http = server.http();
    http.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hola", "text/plain; charset=utf-8");
    });
    http.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    http.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("ua=" + header_or_dash(req, "User-Agent") + "|ae=" + header_or_dash(req, "Accept-Encoding") +
                          "|range=" + header_or_dash(req, "Range") + "|x=" + header_or_dash(req, "X-Prueba"),
                      "text/plain");
    });
    http.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no hay", "text/plain");
    });
    http.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content("llegamos", "text/plain");
      } else {
        // Relative and absolute Location values alike must be followed.
        const std::string next = "/hop/" + std::to_string(left - 1);
        res.set_redirect(left % 2 ? next : server.url(next), left % 3 ? 302 : 301);
      }
    });
    http.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(big_body, "application/octet-stream");
    });
    http.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 30) {
          sink.done();
          return true;
        }
        sink.write("0123456789", 10);
        return true;
      });
    });
    // The server answers a Range request itself with 206 and the asked part.
    http.Get("/range", [this](const httplib::Request& req, httplib::Response& res) {
      range_seen = header_or_dash(req, "Range");
      res.set_content("0123456789", "text/plain");
    });
    http.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(std::string(kGzipBody, sizeof kGzipBody - 1), "text/plain");
    });
    // Headers and a first piece of the body at once, then nothing for a long while.
    http.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100, "text/plain", [this](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) {
          sink.write("abc", 3);
          return true;
        }
        server.pause(30s);
        return false;
      });
    });
    // No answer at all for a long while.
    http.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
      server.pause(30s);
      res.set_content("tarde", "text/plain");
    });
    server.start();
  }
};

TEST_F(HttpClientTest, DeliversBodyAndHead) {
  auto client = make_client();
  auto f = fetch(*client, server.url("/hello"));
  ASSERT_TRUE(f.result.has_value()) << f.result.error().text;
  EXPECT_EQ(f.result->status, 200);
  EXPECT_EQ(f.body, "hola");
  ASSERT_TRUE(f.head.has_value());
  EXPECT_EQ(f.head->status, 200);
  EXPECT_EQ(f.head->content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(f.head->content_length, 4u);
}

TEST_F(HttpClientTest, BodylessAndErrorStatusesAreResponsesNotErrors) {
  auto client = make_client();
  auto empty = fetch(*client, server.url("/empty"));
  ASSERT_TRUE(empty.result.has_value()) << empty.result.error().text;
  EXPECT_EQ(empty.result->status, 204);
  ASSERT_TRUE(empty.head.has_value()) << "the head reaches the sink even without a body";
  EXPECT_EQ(empty.body, "");

  auto missing = fetch(*client, server.url("/missing"));
  ASSERT_TRUE(missing.result.has_value()) << missing.result.error().text;
  EXPECT_EQ(missing.result->status, 404);
  EXPECT_EQ(missing.body, "no hay");
}

TEST_F(HttpClientTest, LargeBodyArrivesIntactInChunksAndConnectionsAreReused) {
  auto client = make_client({.max_idle_connections_per_host = 4});
  for (int round = 0; round < 3; ++round) {
    auto f = fetch(*client, server.url("/big"));
    ASSERT_TRUE(f.result.has_value()) << f.result.error().text;
    EXPECT_EQ(f.result->content_length, big_body.size());
    EXPECT_EQ(f.body.size(), big_body.size());
    EXPECT_TRUE(f.body == big_body);
    EXPECT_GT(f.chunks, 1);
  }
}

TEST_F(HttpClientTest, ChunkedBodyHasNoLength) {
  auto client = make_client();
  auto f = fetch(*client, server.url("/chunked"));
  ASSERT_TRUE(f.result.has_value()) << f.result.error().text;
  EXPECT_EQ(f.body, "012345678901234567890123456789");
  EXPECT_FALSE(f.result->content_length.has_value());
}

TEST_F(HttpClientTest, UserAgentIsSentExactlyOrNotAtAll) {
  auto with = make_client({.user_agent = "Ironvale-Launcher/1.1.85"});
  auto f = fetch(*with, server.url("/headers"));
  ASSERT_TRUE(f.result.has_value()) << f.result.error().text;
  EXPECT_NE(f.body.find("ua=Ironvale-Launcher/1.1.85|"), std::string::npos) << f.body;

  auto without = make_client({.user_agent = std::nullopt});
  auto g = fetch(*without, server.url("/headers"));
  ASSERT_TRUE(g.result.has_value()) << g.result.error().text;
  EXPECT_NE(g.body.find("ua=-|"), std::string::npos) << g.body;
}

TEST_F(HttpClientTest, CompressionFollowsTheOption) {
  auto plain = make_client({.decompress = false});
  auto raw = fetch(*plain, server.url("/headers"));
  ASSERT_TRUE(raw.result.has_value()) << raw.result.error().text;
  EXPECT_NE(raw.body.find("|ae=-|"), std::string::npos) << "no Accept-Encoding: " << raw.body;
  auto gz = fetch(*plain, server.url("/gzip"));
  ASSERT_TRUE(gz.result.has_value()) << gz.result.error().text;
  EXPECT_EQ(gz.body, std::string(kGzipBody, sizeof kGzipBody - 1)) << "the body is left as it came";
  EXPECT_EQ(gz.result->content_length, sizeof kGzipBody - 1);

  auto decoding = make_client({.decompress = true});
  auto asked = fetch(*decoding, server.url("/headers"));
  ASSERT_TRUE(asked.result.has_value()) << asked.result.error().text;
  EXPECT_NE(asked.body.find("gzip"), std::string::npos) << asked.body;
  auto decoded = fetch(*decoding, server.url("/gzip"));
  ASSERT_TRUE(decoded.result.has_value()) << decoded.result.error().text;
  EXPECT_EQ(decoded.body, "hola comprimido");
  EXPECT_FALSE(decoded.result->content_length.has_value()) << "the announced length is the encoded one";
}

TEST_F(HttpClientTest, RequestHeadersPassThroughAndPartialAnswersAreDescribed) {
  auto client = make_client();
  auto f = fetch(*client, server.url("/range"), {{"Range", "bytes=5-"}});
  ASSERT_TRUE(f.result.has_value()) << f.result.error().text;
  EXPECT_EQ(range_seen, "bytes=5-");
  EXPECT_EQ(f.result->status, 206);
  EXPECT_EQ(f.body, "56789");
  EXPECT_EQ(f.result->content_range, "bytes 5-9/10");
  EXPECT_EQ(f.result->content_length, 5u);

  auto echo = fetch(*client, server.url("/headers"), {{"X-Prueba", "Valor Con Mayúsculas"}});
  ASSERT_TRUE(echo.result.has_value()) << echo.result.error().text;
  EXPECT_NE(echo.body.find("|x=Valor Con Mayúsculas"), std::string::npos) << echo.body;
}

TEST_F(HttpClientTest, RedirectsAreFollowedUpToTheLimit) {
  auto client = make_client({.max_redirects = 10});
  auto ten = fetch(*client, server.url("/hop/10"));
  ASSERT_TRUE(ten.result.has_value()) << ten.result.error().text;
  EXPECT_EQ(ten.result->status, 200);
  EXPECT_EQ(ten.body, "llegamos");

  auto eleven = fetch(*client, server.url("/hop/11"));
  ASSERT_FALSE(eleven.result.has_value());
  EXPECT_EQ(eleven.result.error().kind, HttpErrorKind::too_many_redirects);
  EXPECT_FALSE(eleven.result.error().text.empty());
  EXPECT_EQ(eleven.body, "") << "no redirect body reaches the sink";

  auto none = make_client({.max_redirects = 0});
  auto refused = fetch(*none, server.url("/hop/1"));
  ASSERT_FALSE(refused.result.has_value());
  EXPECT_EQ(refused.result.error().kind, HttpErrorKind::too_many_redirects);
}

TEST_F(HttpClientTest, TimeLimitsEndStalledTransfers) {
  struct Case {
    const char* what;
    HttpClientOptions options;
    const char* path;
  };
  const Case cases[] = {
      {"whole request, body stalls", {.total_timeout = 1500ms}, "/stall"},
      {"whole request, no answer", {.total_timeout = 1500ms}, "/silent"},
      {"idle, body stalls", {.idle_timeout = 1500ms}, "/stall"},
      {"idle, no answer", {.idle_timeout = 1500ms}, "/silent"},
  };
  for (const auto& c : cases) {
    auto client = make_client(c.options);
    const auto start = std::chrono::steady_clock::now();
    auto f = fetch(*client, server.url(c.path));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(f.result.has_value()) << c.what;
    EXPECT_EQ(f.result.error().kind, HttpErrorKind::timeout) << c.what << ": " << f.result.error().text;
    EXPECT_FALSE(f.result.error().text.empty()) << c.what;
    // Far below the server's 30 s stall: the limit ended it, not the server.
    EXPECT_LT(took, 15s) << c.what;
  }
}

TEST_F(HttpClientTest, AbortCheckStopsAStalledTransfer) {
  for (const char* path : {"/stall", "/silent"}) {
    auto client = make_client();
    const auto start = std::chrono::steady_clock::now();
    std::atomic<int> polls{0};
    auto f = fetch(*client, server.url(path), {}, [&] {
      ++polls;
      return std::chrono::steady_clock::now() - start > 500ms;
    });
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(f.result.has_value()) << path;
    EXPECT_EQ(f.result.error().kind, HttpErrorKind::aborted) << path << ": " << f.result.error().text;
    EXPECT_GT(polls, 0);
    EXPECT_LT(took, 15s) << path;
  }
}

TEST_F(HttpClientTest, SinkCanStopTheTransfer) {
  auto client = make_client();
  platform::HttpSink sink;
  int chunks = 0;
  sink.on_chunk = [&](std::string_view) { return ++chunks < 2; };
  auto r = client->get(server.url("/big"), {}, sink);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, HttpErrorKind::aborted);
  EXPECT_EQ(chunks, 2);

  platform::HttpSink refuse_head;
  refuse_head.on_head = [](const platform::HttpResponseHead&) { return false; };
  refuse_head.on_chunk = [](std::string_view) -> bool {
    ADD_FAILURE() << "no chunk after a refused head";
    return false;
  };
  auto h = client->get(server.url("/hello"), {}, refuse_head);
  ASSERT_FALSE(h.has_value());
  EXPECT_EQ(h.error().kind, HttpErrorKind::aborted);
}

TEST_F(HttpClientTest, TransportFailuresAreClassified) {
  // A port that was free a moment ago: nothing listens there any more.
  int closed_port;
  {
    testing::LoopbackServer gone;
    closed_port = gone.port();
  }
  auto client = make_client({.connect_timeout = 3000ms});
  auto refused = fetch(*client, "http://127.0.0.1:" + std::to_string(closed_port) + "/");
  ASSERT_FALSE(refused.result.has_value());
  EXPECT_EQ(refused.result.error().kind, HttpErrorKind::connect) << refused.result.error().text;
  EXPECT_FALSE(refused.result.error().text.empty());

  auto bad = fetch(*client, "notaurl");
  ASSERT_FALSE(bad.result.has_value());
  EXPECT_EQ(bad.result.error().kind, HttpErrorKind::invalid_url) << bad.result.error().text;
}

TEST_F(HttpClientTest, OneClientServesParallelRequests) {
  auto client = make_client();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 5; ++k) {
        auto f = fetch(*client, server.url(k % 2 ? "/hello" : "/big"));
        if (f.result && (f.body == "hola" || f.body == big_body)) ++good;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 30);
}

}  // namespace
}  // namespace ironvale
