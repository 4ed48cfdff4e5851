// The job through the system's real HTTP client against a loopback server that misbehaves on
// purpose. What lands on disk is compared byte for byte (SHA-256) with what was served.
#include <gtest/gtest.h>

#include <future>

#include "download/job.h"
#include "platform/sha256.h"
#include "support/fault_server.h"
#include "support/temp_dir.h"

namespace ironvale {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using download::DownloadProgress;
using testing::Connection;
using testing::FaultServer;
using testing::HttpRequest;
using testing::ServeOptions;

std::string file_sha(const fs::path& p) { return platform::sha256_hex(testing::read_text(p)).value(); }
std::string sha(const std::string& s) { return platform::sha256_hex(s).value(); }

// Maps the file host's public addresses onto the loopback server, so its pages and direct
// links can be served over plain HTTP from here.
class RewritingClient : public platform::HttpClient {
 public:
  RewritingClient(platform::HttpClient& inner, std::string base) : inner_(inner), base_(std::move(base)) {}
  std::expected<platform::HttpResponseHead, platform::HttpError> get(const std::string& url,
                                                                     const platform::HttpHeaders& headers,
                                                                     const platform::HttpSink& sink) override {
    std::string mapped = url;
    for (std::string_view from : {"https://www.mediafire.com/", "https://download42.mediafire.com/"})
      if (url.starts_with(from)) mapped = base_ + "/mf/" + url.substr(from.size());
    return inner_.get(mapped, headers, sink);
  }

 private:
  platform::HttpClient& inner_;
  std::string base_;
};

struct LoopbackFixture : ::testing::Test {
  testing::TempDir dir{"loop"};
  fs::path target = dir / "Cliente";
  FaultServer server;
  download::DownloadFlags flags;
  std::unique_ptr<platform::HttpClient> real;
  std::unique_ptr<RewritingClient> client;
  std::mutex mutex;
  std::vector<DownloadProgress> events;
  std::vector<std::chrono::milliseconds> sleeps;
  std::chrono::milliseconds stall_limit = 800ms;

  void SetUp() override {
    auto made = platform::create_http_client(download::download_client_options());
    ASSERT_TRUE(made) << made.error();
    real = std::move(*made);
    client = std::make_unique<RewritingClient>(*real, server.url(""));
  }
  void run(const std::vector<download::DownloadFile>& files) {
    ASSERT_TRUE(flags.try_start());
    flags.begin_job();
    download::DownloadTiming timing = download::DownloadTiming::real();
    timing.sleep = [this](std::chrono::milliseconds d) {
      std::lock_guard lock(mutex);
      sleeps.push_back(d);
    };
    timing.stall_limit = stall_limit;
    download::JobEnvironment env{flags, *client,
                                 [this](const DownloadProgress& p) {
                                   std::lock_guard lock(mutex);
                                   events.push_back(p);
                                 },
                                 {}, timing, "mediafire.com"};
    download::download_job(env, target, files);
  }
  // Runs the job on another thread; the test steers it meanwhile.
  std::future<void> run_async(std::vector<download::DownloadFile> files) {
    return std::async(std::launch::async, [this, files] { run(files); });
  }
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (auto& e : events) out.push_back(e.filePath);
    return out;
  }
  const DownloadProgress& last() { return events.back(); }
  void expect_finished() {
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(last().filePath, "Descarga finalizada");
    EXPECT_EQ(last().error, std::nullopt);
  }
  void wait_until(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(condition());
  }
};

TEST_F(LoopbackFixture, BodiesWithAndWithoutALength) {
  const std::string body = testing::random_bytes(3'000'000, 1);
  const std::vector<std::pair<std::string, ServeOptions::Length>> kinds = {
      {"/length", ServeOptions::Length::content_length},
      {"/chunked", ServeOptions::Length::chunked},
      {"/close", ServeOptions::Length::close_delimited}};
  for (const auto& [path, length] : kinds) {
    ServeOptions o;
    o.length = length;
    server.route(path, [&body, o](const HttpRequest& r, Connection& c) { testing::serve_file(r, c, body, o); });
  }
  run({{"Data/length.bin", server.url("/length")},
       {"Data/chunked.bin", server.url("/chunked")},
       {"Data/close.bin", server.url("/close")}});
  expect_finished();
  for (const char* name : {"length", "chunked", "close"})
    EXPECT_EQ(file_sha(target / "Data" / (std::string(name) + ".bin")), sha(body)) << name;
  for (const auto& e : events) {
    if (e.filePath == "Data/length.bin") {
      EXPECT_EQ(e.totalBytes, body.size());
    }
    if (e.filePath == "Data/chunked.bin" && e.downloadedBytes < body.size()) {
      EXPECT_EQ(e.totalBytes, 0u);
    }
  }
  // The file-done events report the full size even when none was announced.
  for (std::uint64_t i = 1; i <= 3; ++i) {
    const auto done = std::find_if(events.rbegin(), events.rend(), [&](auto& e) {
      return e.currentFile == i && e.filePath != "Descarga finalizada";
    });
    ASSERT_NE(done, events.rend());
    EXPECT_EQ(done->downloadedBytes, body.size());
    EXPECT_EQ(done->totalBytes, body.size());
  }
  for (const auto& e : fs::directory_iterator(target / "Data")) EXPECT_NE(e.path().extension(), ".part");
}

TEST_F(LoopbackFixture, DroppedConnectionsResumeFromThePart) {
  const std::string body = testing::random_bytes(2'000'000, 2);
  std::atomic<int> calls{0};
  server.route("/f", [&](const HttpRequest& r, Connection& c) {
    ServeOptions o;
    const int n = ++calls;
    if (n == 1) o.drop_after = 700'000;  // mid-body, with a length announced
    if (n == 2) o.drop_after = 100'000;
    testing::serve_file(r, c, body, o);
  });
  run({{"f.bin", server.url("/f")}});
  expect_finished();
  EXPECT_EQ(file_sha(target / "f.bin"), sha(body));
  const auto reqs = server.requests_for("/f");
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].headers.count("range"), 0u);
  EXPECT_EQ(reqs[1].headers.at("range"), "bytes=700000-");
  EXPECT_EQ(reqs[2].headers.at("range"), "bytes=800000-");
  const auto p = paths();
  EXPECT_EQ(std::count(p.begin(), p.end(), "Reintentando f.bin (2/5)"), 1);
  EXPECT_EQ(std::count(p.begin(), p.end(), "Reintentando f.bin (3/5)"), 1);
  for (const auto& e : events)
    if (e.filePath == "Reintentando f.bin (2/5)") {
      EXPECT_EQ(e.downloadedBytes, 700'000u);
      EXPECT_EQ(e.totalBytes, body.size());
    }
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{600ms, 1200ms}));
  // Requests never carry a User-Agent or ask for compression.
  for (const auto& r : reqs) {
    EXPECT_EQ(r.headers.count("user-agent"), 0u);
    if (r.headers.count("accept-encoding")) {
      EXPECT_EQ(r.headers.at("accept-encoding").find("gzip"), std::string::npos);
    }
  }
}

TEST_F(LoopbackFixture, UnavailableBurstThenSuccessAndNotFound) {
  const std::string body = testing::random_bytes(10'000, 3);
  std::atomic<int> calls{0};
  server.route("/busy", [&](const HttpRequest& r, Connection& c) {
    if (++calls <= 2) c.respond(503, "Service Unavailable", "ocupado");
    else testing::serve_file(r, c, body);
  });
  run({{"busy.bin", server.url("/busy")}, {"missing.bin", server.url("/missing")}});
  // Progress events per file depend on how the client cuts the body: compare runs of a path.
  auto p = paths();
  p.erase(std::unique(p.begin(), p.end()), p.end());
  const std::vector<std::string> want = {"Reintentando busy.bin (2/5)", "Reintentando busy.bin (3/5)", "busy.bin",
                                         "missing.bin"};
  EXPECT_EQ(p, want);
  EXPECT_EQ(last(), download::events::failed(2, 2, "missing.bin", "HTTP 404 Not Found"));
  EXPECT_EQ(file_sha(target / "busy.bin"), sha(body));
  EXPECT_EQ(server.requests_for("/missing").size(), 1u);
}

TEST_F(LoopbackFixture, PartialFileAnsweredWith206With200AndWith416) {
  const std::string body = testing::random_bytes(500'000, 4);
  ServeOptions ignore_range;
  ignore_range.honour_range = false;
  server.route("/honours", [&](const HttpRequest& r, Connection& c) { testing::serve_file(r, c, body); });
  server.route("/ignores", [&](const HttpRequest& r, Connection& c) { testing::serve_file(r, c, body, ignore_range); });
  server.route("/wrong-range", [&](const HttpRequest& r, Connection& c) {
    if (!r.range_start) return testing::serve_file(r, c, body);
    // A 206 that starts elsewhere than asked: appending it would splice the file.
    c.send_head(206, "Partial Content", {{"Content-Range", "bytes 0-" + std::to_string(body.size() - 1) + "/" +
                                                               std::to_string(body.size())}},
                body.size());
    c.send(body);
  });
  server.route("/shorter", [&](const HttpRequest& r, Connection& c) { testing::serve_file(r, c, body); });
  testing::write_text(target / "honours.bin.part", body.substr(0, 123'456));
  testing::write_text(target / "ignores.bin.part", "basura que no es del archivo");
  testing::write_text(target / "wrong.bin.part", body.substr(0, 1000));
  testing::write_text(target / "shorter.bin.part", body + "sobra");  // larger than the file: 416
  run({{"honours.bin", server.url("/honours")},
       {"ignores.bin", server.url("/ignores")},
       {"wrong.bin", server.url("/wrong-range")},
       {"shorter.bin", server.url("/shorter")}});
  expect_finished();
  for (const char* name : {"honours.bin", "ignores.bin", "wrong.bin", "shorter.bin"})
    EXPECT_EQ(file_sha(target / name), sha(body)) << name;
  EXPECT_EQ(server.requests_for("/honours")[0].headers.at("range"), "bytes=123456-");
  const auto shorter = server.requests_for("/shorter");
  ASSERT_EQ(shorter.size(), 2u);
  EXPECT_EQ(shorter[1].headers.count("range"), 0u);
  EXPECT_TRUE(sleeps.empty());  // the 416 restart does not pause
  const auto p = paths();
  EXPECT_EQ(std::count_if(p.begin(), p.end(), [](auto& s) { return s.starts_with("Reintentando"); }), 0);
  // The resumed file's first event already counts the bytes it had.
  for (const auto& e : events)
    if (e.filePath == "honours.bin") {
      EXPECT_GT(e.downloadedBytes, 123'456u);
      break;
    }
}

TEST_F(LoopbackFixture, SilentServerCountsAsAReceiveFailure) {
  const std::string body = testing::random_bytes(400'000, 5);
  std::atomic<int> calls{0};
  server.route("/mid", [&](const HttpRequest& r, Connection& c) {
    ServeOptions o;
    if (++calls == 1) o.stall_after = 150'000;
    testing::serve_file(r, c, body, o);
  });
  std::atomic<int> head_calls{0};
  server.route("/head", [&](const HttpRequest& r, Connection& c) {
    if (++head_calls == 1) return c.stall(1h);  // not even a status line
    testing::serve_file(r, c, body);
  });
  run({{"mid.bin", server.url("/mid")}, {"head.bin", server.url("/head")}});
  expect_finished();
  EXPECT_EQ(file_sha(target / "mid.bin"), sha(body));
  EXPECT_EQ(file_sha(target / "head.bin"), sha(body));
  const auto p = paths();
  EXPECT_NE(std::find(p.begin(), p.end(), "Reintentando mid.bin (2/5)"), p.end());
  EXPECT_NE(std::find(p.begin(), p.end(), "Reintentando head.bin (2/5)"), p.end());
  EXPECT_EQ(server.requests_for("/mid")[1].headers.at("range"), "bytes=150000-");
}

TEST_F(LoopbackFixture, SilentServerEveryTimeEndsWithTheStallText) {
  server.route("/never", [](const HttpRequest&, Connection& c) { c.stall(1h); });
  stall_limit = 300ms;
  run({{"never.bin", server.url("/never")}});
  EXPECT_EQ(last(), download::events::failed(1, 1, "never.bin", "El servidor dejo de enviar datos durante 1 s."));
  EXPECT_EQ(server.requests_for("/never").size(), 5u);
}

TEST_F(LoopbackFixture, CancelTakesEffectWhileNothingArrives) {
  stall_limit = 1h;
  const std::string body = testing::random_bytes(300'000, 6);
  server.route("/stall", [&](const HttpRequest& r, Connection& c) {
    ServeOptions o;
    o.stall_after = 100'000;
    testing::serve_file(r, c, body, o);
  });
  auto job = run_async({{"stall.bin", server.url("/stall")}, {"next.bin", server.url("/stall")}});
  wait_until([&] { return !paths().empty(); });
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(flags.cancel());
  ASSERT_EQ(job.wait_for(20s), std::future_status::ready) << "a cancelled job kept waiting for the server";
  EXPECT_EQ(last(), download::events::failed(1, 2, "stall.bin", "Descarga cancelada por el usuario."));
  EXPECT_EQ(fs::file_size(target / "stall.bin.part"), 100'000u);
  EXPECT_FALSE(fs::exists(target / "stall.bin"));
  EXPECT_EQ(server.requests_for("/stall").size(), 1u);
}

TEST_F(LoopbackFixture, PauseWhileNothingArrivesThenResume) {
  stall_limit = 1h;
  const std::string body = testing::random_bytes(300'000, 7);
  std::atomic<int> calls{0};
  server.route("/slow", [&](const HttpRequest& r, Connection& c) {
    ServeOptions o;
    o.chunk = 10'000;
    o.pause = 20ms;
    if (++calls == 1) o.stall_after = 50'000;
    testing::serve_file(r, c, body, o);
  });
  auto job = run_async({{"slow.bin", server.url("/slow")}});
  wait_until([&] { return !paths().empty(); });
  ASSERT_TRUE(flags.pause());
  std::this_thread::sleep_for(400ms);
  const std::size_t while_paused = paths().size();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(paths().size(), while_paused);  // nothing moves while paused
  server.stop();  // the stalled connection goes away while paused
  ASSERT_TRUE(flags.resume());
  ASSERT_EQ(job.wait_for(20s), std::future_status::ready);
  // The stopped server cannot finish the file: the job ends with the client's own text after
  // retrying, and what was received stays in the .part for the next job.
  EXPECT_TRUE(last().done);
  EXPECT_GE(fs::file_size(target / "slow.bin.part"), 50'000u);
}

TEST_F(LoopbackFixture, RedirectsAreFollowed) {
  const std::string body = testing::random_bytes(50'000, 8);
  server.route("/old", [&](const HttpRequest&, Connection& c) {
    c.respond(302, "Found", "", {{"Location", server.url("/new")}});
  });
  server.route("/new", [&](const HttpRequest& r, Connection& c) { testing::serve_file(r, c, body); });
  run({{"moved.bin", server.url("/old")}});
  expect_finished();
  EXPECT_EQ(file_sha(target / "moved.bin"), sha(body));
}

TEST_F(LoopbackFixture, FileHostPageShowsTheNoticeTwiceThenTheLink) {
  const std::string body = testing::random_bytes(80'000, 9);
  std::atomic<int> pages{0};
  server.route("/mf/file/abc/Data.mpq/file", [&](const HttpRequest&, Connection& c) {
    if (++pages <= 2) c.respond(200, "OK", "<html><p>Generating new download key</p></html>");
    else c.respond(200, "OK", R"(<a class="btn" href="https://download42.mediafire.com/xyz/Data.mpq">Download</a>)");
  });
  server.route("/mf/xyz/Data.mpq", [&](const HttpRequest& r, Connection& c) { testing::serve_file(r, c, body); });
  run({{"Data/Data.mpq", "https://www.mediafire.com/file/abc/Data.mpq/file"}});
  expect_finished();
  EXPECT_EQ(file_sha(target / "Data/Data.mpq"), sha(body));
  EXPECT_EQ(events.front(), download::events::resolving(1, 1, "Data/Data.mpq"));
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{10s, 10s}));
}

TEST_F(LoopbackFixture, FileHostFailures) {
  server.route("/mf/file/gone", [](const HttpRequest&, Connection& c) { c.respond(404, "Not Found", "no"); });
  server.route("/mf/file/always", [](const HttpRequest&, Connection& c) {
    c.respond(200, "OK", "Generating new download key");
  });
  run({{"a.bin", "https://www.mediafire.com/file/gone"}});
  EXPECT_EQ(last(), download::events::failed(1, 1, "a.bin", "MediaFire respondio HTTP 404 Not Found"));
  events.clear();
  run({{"b.bin", "https://www.mediafire.com/file/always"}});
  EXPECT_EQ(last(), download::events::failed(
                        1, 1, "b.bin", "MediaFire esta regenerando la clave de descarga del archivo; reintentando..."));
  EXPECT_EQ(server.requests_for("/mf/file/always").size(), 3u);
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{10s, 10s, 10s}));
}

TEST_F(LoopbackFixture, ConsecutiveFilesReuseTheConnection) {
  const std::string body = testing::random_bytes(20'000, 10);
  server.route("/r", [&](const HttpRequest& r, Connection& c) { testing::serve_file(r, c, body); });
  run({{"1.bin", server.url("/r?1")}, {"2.bin", server.url("/r?2")}, {"3.bin", server.url("/r?3")}});
  expect_finished();
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(LoopbackFixture, ThreeFileJobWithASkippedARetriedAndAResumedFile) {
  const std::string a = testing::random_bytes(30'000, 11), b = testing::random_bytes(40'000, 12),
                    c3 = testing::random_bytes(50'000, 13);
  testing::write_text(target / "a.bin", a);
  testing::write_text(target / "c.bin.part", c3.substr(0, 20'000));
  std::atomic<int> b_calls{0};
  server.route("/b", [&](const HttpRequest& r, Connection& c) {
    if (++b_calls == 1) c.respond(503, "Service Unavailable", "");
    else testing::serve_file(r, c, b);
  });
  server.route("/c", [&](const HttpRequest& r, Connection& c) { testing::serve_file(r, c, c3); });
  run({{"a.bin", server.url("/a")}, {"b.bin", server.url("/b")}, {"c.bin", server.url("/c")}});
  const std::vector<DownloadProgress> want = {
      {1, 3, "a.bin", 1, 1, false, std::nullopt},
      {2, 3, "Reintentando b.bin (2/5)", 0, 0, false, std::nullopt},
  };
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], want[0]);
  EXPECT_EQ(events[1], want[1]);
  EXPECT_EQ(last(), download::events::finished(3));
  EXPECT_EQ(file_sha(target / "b.bin"), sha(b));
  EXPECT_EQ(file_sha(target / "c.bin"), sha(c3));
  EXPECT_EQ(server.requests_for("/c")[0].headers.at("range"), "bytes=20000-");
  EXPECT_TRUE(server.requests_for("/a").empty());
}

}  // namespace
}  // namespace ironvale
