// The job through the system's real HTTP client against a loopback server that misbehaves on
// purpose. What lands on disk is compared byte for byte (SHA-256) with what was served.
#include <gtest/gtest.h>

#include <future>

#include "common/text.h"
#include "download/job.h"
#include "download/part_record.h"
#include "platform/sha256.h"
#include "support/fault_server.h"
#include "support/hold_open.h"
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
  // Held by reference, so the wrapped client must outlive this object; the fixture declares `real`
  // before `client`, which makes `client` be destroyed first.
  platform::HttpClient& inner_;
  std::string base_;
};

// The bodies the routes serve are static: a connection thread may still be inside its last send
// (the client has every byte, the call has not returned) when a test's locals are destroyed.
struct LoopbackFixture : ::testing::Test {
  // Each test gets its own temporary directory; `target` inside it is the install folder the job
  // writes into.
  testing::TempDir dir{"loop"};
  fs::path target = dir / "Cliente";
  FaultServer server;
  // Start, pause, resume and cancel state shared between the job thread and the test; run() needs
  // try_start() to succeed, so a test that runs twice relies on the first job having released it.
  download::DownloadFlags flags;
  std::unique_ptr<platform::HttpClient> real;
  std::unique_ptr<RewritingClient> client;
  // Guards `events` and `sleeps`, which the job's callbacks fill from the job thread while an
  // async test reads them through paths().
  std::mutex mutex;
  std::vector<DownloadProgress> events;
  // Every back-off the job asks for is recorded here instead of being slept, so retry delays cost
  // no time and their lengths can be asserted.
  std::vector<std::chrono::milliseconds> sleeps;
  // Copied into the timing when run() starts, so a test must change it before calling run or
  // run_async.
  std::chrono::milliseconds stall_limit = 800ms;

  // A failed ASSERT in SetUp ends the test before any body runs; the rewriting client is pointed
  // at the server's root URL.
  void SetUp() override {
    auto made = platform::create_http_client(download::download_client_options());
    ASSERT_TRUE(made) << made.error();
    real = std::move(*made);
    client = std::make_unique<RewritingClient>(*real, server.url(""));
  }
  // download_job runs on the calling thread, so run() returns only after the last progress event
  // has been recorded.
  void run(const std::vector<download::DownloadFile>& files) {
    ASSERT_TRUE(flags.try_start());
    flags.begin_job();
    download::DownloadTiming timing = download::DownloadTiming::real();
    // This replacement only records the delay, so retries in these tests happen back to back.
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
    // `files` is captured by value so the list outlives the caller's argument; `this` is captured,
    // so each test waits on the returned future before its fixture goes away.
    return std::async(std::launch::async, [this, files] { run(files); });
  }
  // Copies the paths under the lock, so it can be polled while the job is still running.
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (auto& e : events) out.push_back(e.filePath);
    return out;
  }
  // Reads without the lock; callers use it only once the job has ended and at least one event
  // exists.
  const DownloadProgress& last() { return events.back(); }
  // The final event must carry the finish text and no error; a failed ASSERT here returns only
  // from this helper, not from the test.
  void expect_finished() {
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(last().filePath, "Descarga finalizada");
    EXPECT_EQ(last().error, std::nullopt);
  }
  // A .part as an earlier job left it, with its record.
  void write_part(const std::string& path, const std::string& bytes, const std::string& url, std::uint64_t total,
                  std::string etag = {}) {
    // Example: write_part("honours.bin", 123456 bytes, ...) leaves target/honours.bin.part holding
    // those bytes, with its record at the path part_record_path derives from it.
    const fs::path part = target / (path + ".part");
    testing::write_text(part, bytes);
    // save_part_record yields a falsy value on success, which is why the assertion is
    // ASSERT_FALSE.
    ASSERT_FALSE(download::save_part_record(download::part_record_path(part), {url, etag, "", total, ""}));
  }
  void wait_until(const std::function<bool()>& condition) {
    // Polls every 5 ms for up to 2000 rounds (about 10 s), then checks the condition once more so
    // a timeout fails the test.
    for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(condition());
  }
};

TEST_F(LoopbackFixture, BodiesWithAndWithoutALength) {
  // A static body outlives the test, which the fixture's comment requires of served bodies.
  static const std::string body = testing::random_bytes(3'000'000, 1);
  const std::vector<std::pair<std::string, ServeOptions::Length>> kinds = {
      {"/length", ServeOptions::Length::content_length},
      {"/chunked", ServeOptions::Length::chunked},
      {"/close", ServeOptions::Length::close_delimited}};
  for (const auto& [path, length] : kinds) {
    ServeOptions o;
    o.length = length;
    // `o` is captured by value, so each of the three routes keeps its own framing after the loop
    // variable changes.
    server.route(path, [o](const HttpRequest& r, Connection& c) { testing::serve_file(r, c, body, o); });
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
    // Before the chunked file completes its events report a total of 0, since the server announced
    // no length.
    if (e.filePath == "Data/chunked.bin" && e.downloadedBytes < body.size()) {
      EXPECT_EQ(e.totalBytes, 0u);
    }
  }
  // The file-done events report the full size even when none was announced.
  for (std::uint64_t i = 1; i <= 3; ++i) {
    // Searches from the end for each file's last event (currentFile 1 to 3), skipping the job's
    // finish event, which would otherwise match.
    const auto done = std::find_if(events.rbegin(), events.rend(), [&](auto& e) {
      return e.currentFile == i && e.filePath != "Descarga finalizada";
    });
    ASSERT_NE(done, events.rend());
    EXPECT_EQ(done->downloadedBytes, body.size());
    EXPECT_EQ(done->totalBytes, body.size());
  }
  // A finished file must leave no .part behind.
  for (const auto& e : fs::directory_iterator(target / "Data")) EXPECT_NE(e.path().extension(), ".part");
}

TEST_F(LoopbackFixture, DroppedConnectionsResumeFromThePart) {
  static const std::string body = testing::random_bytes(2'000'000, 2);
  std::atomic<int> calls{0};
  server.route("/f", [&](const HttpRequest& r, Connection& c) {
    ServeOptions o;
    // The first answer breaks after 700000 bytes; the second is the resume and breaks after 100000
    // more, so the third request must ask for 700000 + 100000 = 800000 onward.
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
  // Retry labels number the attempt out of five; each label appears once, one per dropped
  // connection.
  EXPECT_EQ(std::count(p.begin(), p.end(), "Reintentando f.bin (2/5)"), 1);
  EXPECT_EQ(std::count(p.begin(), p.end(), "Reintentando f.bin (3/5)"), 1);
  for (const auto& e : events)
    if (e.filePath == "Reintentando f.bin (2/5)") {
      // The retry event reports the bytes kept in the .part, not zero.
      EXPECT_EQ(e.downloadedBytes, 700'000u);
      EXPECT_EQ(e.totalBytes, body.size());
    }
  // The second back-off doubles the first.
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
  static const std::string body = testing::random_bytes(10'000, 3);
  std::atomic<int> calls{0};
  server.route("/busy", [&](const HttpRequest& r, Connection& c) {
    // The first two requests get 503 and the third gets the file, so busy.bin needs exactly two
    // retries.
    if (++calls <= 2) c.respond(503, "Service Unavailable", "ocupado");
    else testing::serve_file(r, c, body);
  });
  run({{"busy.bin", server.url("/busy")}, {"missing.bin", server.url("/missing")}});
  // Progress events per file depend on how the client cuts the body: compare runs of a path.
  auto p = paths();
  // std::unique merges only adjacent repeats, leaving one entry per run of events for the same
  // path.
  p.erase(std::unique(p.begin(), p.end()), p.end());
  const std::vector<std::string> want = {"Reintentando busy.bin (2/5)", "Reintentando busy.bin (3/5)", "busy.bin",
                                         "missing.bin"};
  EXPECT_EQ(p, want);
  // /missing has no route, and the expected failure carries the server's 404; file 2 of 2 is the
  // one reported.
  EXPECT_EQ(last(), download::events::failed(2, 2, "missing.bin", "HTTP 404 Not Found"));
  EXPECT_EQ(file_sha(target / "busy.bin"), sha(body));
  // A 404 is not retried: one request only.
  EXPECT_EQ(server.requests_for("/missing").size(), 1u);
}

TEST_F(LoopbackFixture, PartialFileAnsweredWith206With200AndWith416) {
  static const std::string body = testing::random_bytes(500'000, 4);
  ServeOptions ignore_range;
  // With honour_range off the server answers a range request with a 200 of the whole file, so the
  // garbage .part must be dropped rather than appended to.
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
  // Parts an earlier job left, each with its record; the shorter one claims a bigger file.
  write_part("honours.bin", body.substr(0, 123'456), server.url("/honours"), body.size());
  write_part("ignores.bin", "basura que no es del archivo", server.url("/ignores"), body.size());
  write_part("wrong.bin", body.substr(0, 1000), server.url("/wrong-range"), body.size());
  // The .part is 5 bytes longer than the served file, so the range it asks for starts past the end
  // and the server answers 416.
  write_part("shorter.bin", body + "sobra", server.url("/shorter"), body.size() + 10);  // 416
  run({{"honours.bin", server.url("/honours")},
       {"ignores.bin", server.url("/ignores")},
       {"wrong.bin", server.url("/wrong-range")},
       {"shorter.bin", server.url("/shorter")}});
  expect_finished();
  for (const char* name : {"honours.bin", "ignores.bin", "wrong.bin", "shorter.bin"})
    EXPECT_EQ(file_sha(target / name), sha(body)) << name;
  EXPECT_EQ(server.requests_for("/honours")[0].headers.at("range"), "bytes=123456-");
  const auto shorter = server.requests_for("/shorter");
  // After the 416 the job asks again without a range, starting from zero.
  ASSERT_EQ(shorter.size(), 2u);
  EXPECT_EQ(shorter[1].headers.count("range"), 0u);
  // None of the four recoveries in this job pause: no back-off at all was recorded.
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
  static const std::string body = testing::random_bytes(400'000, 5);
  std::atomic<int> calls{0};
  server.route("/mid", [&](const HttpRequest& r, Connection& c) {
    ServeOptions o;
    // Only the first answer stalls, after 150000 bytes, so the retry must resume from there.
    if (++calls == 1) o.stall_after = 150'000;
    testing::serve_file(r, c, body, o);
  });
  std::atomic<int> head_calls{0};
  server.route("/head", [&](const HttpRequest& r, Connection& c) {
    // The first request receives nothing at all, not even a status line; the second is served
    // normally.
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
  // The stalled bytes were kept, so the second request for /mid resumes at 150000.
  EXPECT_EQ(server.requests_for("/mid")[1].headers.at("range"), "bytes=150000-");
}

TEST_F(LoopbackFixture, SilentServerEveryTimeEndsWithTheStallText) {
  server.route("/never", [](const HttpRequest&, Connection& c) { c.stall(1h); });
  // A short limit keeps five stalled attempts quick.
  stall_limit = 300ms;
  run({{"never.bin", server.url("/never")}});
  EXPECT_EQ(last(), download::events::failed(1, 1, "never.bin", "El servidor dejo de enviar datos durante 1 s."));
  // Five requests: every attempt stalls until the attempts run out.
  EXPECT_EQ(server.requests_for("/never").size(), 5u);
}

TEST_F(LoopbackFixture, CancelTakesEffectWhileNothingArrives) {
  // With an hour's stall limit only the cancel can end the stalled transfer.
  stall_limit = 1h;
  static const std::string body = testing::random_bytes(300'000, 6);
  server.route("/stall", [&](const HttpRequest& r, Connection& c) {
    ServeOptions o;
    o.stall_after = 100'000;
    testing::serve_file(r, c, body, o);
  });
  auto job = run_async({{"stall.bin", server.url("/stall")}, {"next.bin", server.url("/stall")}});
  wait_until([&] { return !paths().empty(); });
  // Leaves time for the first 100000 bytes to arrive and the server to go silent before
  // cancelling.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(flags.cancel());
  ASSERT_EQ(job.wait_for(20s), std::future_status::ready) << "a cancelled job kept waiting for the server";
  // The job stops at file 1 of 2; the second file is never requested, as the single request to
  // /stall confirms.
  EXPECT_EQ(last(), download::events::failed(1, 2, "stall.bin", "Descarga cancelada por el usuario."));
  // Cancelling keeps the received bytes in the .part and does not produce the final file.
  EXPECT_EQ(fs::file_size(target / "stall.bin.part"), 100'000u);
  EXPECT_FALSE(fs::exists(target / "stall.bin"));
  EXPECT_EQ(server.requests_for("/stall").size(), 1u);
}

TEST_F(LoopbackFixture, PauseWhileNothingArrivesThenResume) {
  stall_limit = 1h;
  static const std::string body = testing::random_bytes(300'000, 7);
  std::atomic<int> calls{0};
  server.route("/slow", [&](const HttpRequest& r, Connection& c) {
    ServeOptions o;
    // Ten-kilobyte pieces with 20 ms gaps keep the transfer slow enough to pause partway; only the
    // first answer stalls, after 50000 bytes.
    o.chunk = 10'000;
    o.pause = 20ms;
    if (++calls == 1) o.stall_after = 50'000;
    testing::serve_file(r, c, body, o);
  });
  auto job = run_async({{"slow.bin", server.url("/slow")}});
  wait_until([&] { return !paths().empty(); });
  ASSERT_TRUE(flags.pause());
  // The first 400 ms let events already in flight settle; the count is then taken and must not
  // grow over the next 200 ms.
  std::this_thread::sleep_for(400ms);
  const std::size_t while_paused = paths().size();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(paths().size(), while_paused);  // nothing moves while paused
  server.stop();  // the stalled connection goes away while paused
  ASSERT_TRUE(flags.resume());
  // After resuming, the retries meet a stopped server, so the job has to end on its own within the
  // wait.
  ASSERT_EQ(job.wait_for(20s), std::future_status::ready);
  // The stopped server cannot finish the file: the job ends with the client's own text after
  // retrying, and what was received stays in the .part for the next job.
  EXPECT_TRUE(last().done);
  EXPECT_GE(fs::file_size(target / "slow.bin.part"), 50'000u);
}

TEST_F(LoopbackFixture, RedirectsAreFollowed) {
  static const std::string body = testing::random_bytes(50'000, 8);
  server.route("/old", [&](const HttpRequest&, Connection& c) {
    // The Location is absolute, pointing at /new on the same server.
    c.respond(302, "Found", "", {{"Location", server.url("/new")}});
  });
  server.route("/new", [&](const HttpRequest& r, Connection& c) { testing::serve_file(r, c, body); });
  run({{"moved.bin", server.url("/old")}});
  expect_finished();
  EXPECT_EQ(file_sha(target / "moved.bin"), sha(body));
}

TEST_F(LoopbackFixture, FileHostPageShowsTheNoticeTwiceThenTheLink) {
  static const std::string body = testing::random_bytes(80'000, 9);
  std::atomic<int> pages{0};
  server.route("/mf/file/abc/Data.mpq/file", [&](const HttpRequest&, Connection& c) {
    // The first two page loads show only the notice, and the third carries the direct link that
    // RewritingClient maps to /mf/xyz/Data.mpq.
    if (++pages <= 2) c.respond(200, "OK", "<html><p>Generating new download key</p></html>");
    else c.respond(200, "OK", R"(<a class="btn" href="https://download42.mediafire.com/xyz/Data.mpq">Download</a>)");
  });
  server.route("/mf/xyz/Data.mpq", [&](const HttpRequest& r, Connection& c) { testing::serve_file(r, c, body); });
  run({{"Data/Data.mpq", "https://www.mediafire.com/file/abc/Data.mpq/file"}});
  expect_finished();
  EXPECT_EQ(file_sha(target / "Data/Data.mpq"), sha(body));
  // The job's first event is the resolving one, before any byte arrives.
  EXPECT_EQ(events.front(), download::events::resolving(1, 1, "Data/Data.mpq"));
  // One 10 s wait after each notice page.
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{10s, 10s}));
}

TEST_F(LoopbackFixture, FileHostFailures) {
  server.route("/mf/file/gone", [](const HttpRequest&, Connection& c) { c.respond(404, "Not Found", "no"); });
  server.route("/mf/file/always", [](const HttpRequest&, Connection& c) {
    c.respond(200, "OK", "Generating new download key");
  });
  run({{"a.bin", "https://www.mediafire.com/file/gone"}});
  // A 404 page fails the file at once, with the host's status in the text.
  EXPECT_EQ(last(), download::events::failed(1, 1, "a.bin", "MediaFire respondio HTTP 404 Not Found"));
  // Only events are cleared; `sleeps` keeps whatever the first run recorded.
  events.clear();
  run({{"b.bin", "https://www.mediafire.com/file/always"}});
  EXPECT_EQ(last(), download::events::failed(
                        1, 1, "b.bin", "MediaFire esta regenerando la clave de descarga del archivo; reintentando..."));
  // Three page loads that all show the notice exhaust the resolution attempts.
  EXPECT_EQ(server.requests_for("/mf/file/always").size(), 3u);
  // The three waits are all the second run's, so the first run's 404 recorded none.
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{10s, 10s, 10s}));
}

TEST_F(LoopbackFixture, ConsecutiveFilesReuseTheConnection) {
  static const std::string body = testing::random_bytes(20'000, 10);
  server.route("/r", [&](const HttpRequest& r, Connection& c) { testing::serve_file(r, c, body); });
  // The query strings make three distinct URLs on one route.
  run({{"1.bin", server.url("/r?1")}, {"2.bin", server.url("/r?2")}, {"3.bin", server.url("/r?3")}});
  expect_finished();
  // The three files come over a single kept-alive connection.
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(LoopbackFixture, ThreeFileJobWithASkippedARetriedAndAResumedFile) {
  static const std::string a = testing::random_bytes(30'000, 11), b = testing::random_bytes(40'000, 12),
                           c3 = testing::random_bytes(50'000, 13);
  // a.bin is already on disk with no .part, so the job must not request /a at all.
  testing::write_text(target / "a.bin", a);
  // c.bin has a 20000-byte .part and a record, so its first request resumes at 20000.
  write_part("c.bin", c3.substr(0, 20'000), server.url("/c"), c3.size());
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
  // Only the first two events are fixed: the skipped a.bin, then b.bin's retry after its single
  // 503.
  EXPECT_EQ(events[0], want[0]);
  EXPECT_EQ(events[1], want[1]);
  EXPECT_EQ(last(), download::events::finished(3));
  EXPECT_EQ(file_sha(target / "b.bin"), sha(b));
  EXPECT_EQ(file_sha(target / "c.bin"), sha(c3));
  EXPECT_EQ(server.requests_for("/c")[0].headers.at("range"), "bytes=20000-");
  EXPECT_TRUE(server.requests_for("/a").empty());
}


TEST_F(LoopbackFixture, PartialAnswersThatAreNotTheRestOfTheFile) {
  // A 1000-byte .part of a 2000-byte file, and servers that answer the resume wrongly.
  static const std::string body = testing::random_bytes(2000, 20);
  // Builds a handler that serves the whole file to a plain request but answers a range request
  // with a 206 that is not the rest of the file. An empty `range` sends a Content-Type instead of
  // a Content-Range, which produces the multipart case.
  const auto wrong = [&](std::string range, std::string piece, std::string type) {
    return [range, piece, type](const HttpRequest& r, Connection& c) {
      if (!r.range_start) return testing::serve_file(r, c, body);
      c.send_head(206, "Partial Content",
                  range.empty() ? std::vector<std::pair<std::string, std::string>>{{"Content-Type", type}}
                                : std::vector<std::pair<std::string, std::string>>{{"Content-Range", range}},
                  piece.size());
      c.send(piece);
    };
  };
  // A multipart body that does contain bytes 1000 to 1999, wrapped in part headers that would
  // corrupt the file if appended as is.
  const std::string multipart = "--sep\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 1000-1999/2000\r\n\r\n" +
                                body.substr(1000) + "\r\n--sep--\r\n";
  // A 206 for bytes 500 to 999 instead of the requested 1000 onward.
  server.route("/elsewhere", wrong("bytes 500-999/2000", body.substr(500, 500), ""));
  // A 206 that starts at the right offset but stops at 1499 of 2000.
  server.route("/short", wrong("bytes 1000-1499/2000", body.substr(1000, 500), ""));
  server.route("/multipart", wrong("", multipart, "multipart/byteranges; boundary=sep"));
  std::vector<download::DownloadFile> files;
  for (const char* name : {"elsewhere", "short", "multipart"}) {
    write_part(name, body.substr(0, 1000), server.url(std::string("/") + name), body.size());
    files.push_back({name, server.url(std::string("/") + name)});
  }
  run(files);
  expect_finished();
  for (const char* name : {"elsewhere", "short", "multipart"}) {
    EXPECT_EQ(file_sha(target / name), sha(body)) << name;
    const auto reqs = server.requests_for(std::string("/") + name);
    // Each name takes exactly two requests: the refused resume, then a fresh download without a
    // range.
    ASSERT_EQ(reqs.size(), 2u) << name;
    EXPECT_EQ(reqs[0].headers.at("range"), "bytes=1000-") << name;
    EXPECT_EQ(reqs[1].headers.count("range"), 0u) << name;
    // Restarting removes the stale record as well.
    EXPECT_FALSE(fs::exists(target / (std::string(name) + ".partinfo"))) << name;
  }
  // The max with 1 keeps events whose total is 0 from failing when they report 0 or 1 bytes.
  for (const auto& e : events) EXPECT_LE(e.downloadedBytes, std::max<std::uint64_t>(e.totalBytes, 1)) << e.filePath;
}

TEST_F(LoopbackFixture, FileChangingBetweenAttempts) {
  // The first attempt breaks off after 700 kB of version 1; by the second one the server serves
  // version 2. Whether the server honours If-Range (a 200 of the new file) or ignores it (a 206
  // of the new file under a new tag), the result is version 2 alone.
  static const std::string v1 = testing::random_bytes(1'500'000, 21), v2 = testing::random_bytes(1'500'000, 22);
  // The same scenario runs twice, once with a server that honours If-Range and once with one that
  // ignores it; the route is registered again on each pass, with fresh counters.
  for (const bool honours : {true, false}) {
    std::atomic<int> calls{0};
    server.route("/v", [&](const HttpRequest& r, Connection& c) {
      ServeOptions o;
      o.honour_if_range = honours;
      // Only the very first request sees version 1, tagged "v1" and broken after 700000 bytes.
      if (++calls == 1) {
        o.etag = "\"v1\"";
        o.drop_after = 700'000;
        return testing::serve_file(r, c, v1, o);
      }
      o.etag = "\"v2\"";
      testing::serve_file(r, c, v2, o);
    });
    events.clear();
    sleeps.clear();
    // Clearing the folder keeps the first pass's result from being skipped or resumed in the
    // second pass.
    fs::remove_all(target);
    run({{"v.bin", server.url("/v")}});
    expect_finished();
    EXPECT_EQ(file_sha(target / "v.bin"), sha(v2)) << honours;
    EXPECT_FALSE(fs::exists(target / "v.bin.partinfo"));
  }
  // Both cases sent the resume with the tag of version 1.
  std::size_t with_if_range = 0;
  for (const auto& r : server.requests_for("/v"))
    if (r.headers.count("if-range")) {
      EXPECT_EQ(r.headers.at("if-range"), "\"v1\"");
      ++with_if_range;
    }
  // One If-Range per pass: each pass's single resume.
  EXPECT_EQ(with_if_range, 2u);
}

TEST_F(LoopbackFixture, FileChangingBetweenJobs) {
  // Job one leaves 600 kB of version 1 behind (the connection breaks, then the server is busy
  // until the attempts run out). Before job two the file changes: first under a new tag, then
  // with only a new modification date.
  static const std::string v1 = testing::random_bytes(1'200'000, 23), v2 = testing::random_bytes(1'200'000, 24);
  struct Case {
    const char* what;
    ServeOptions before, after;
  };
  ServeOptions tag1, tag2, date1, date2, ignoring;
  tag1.etag = "\"a1\"";
  tag2.etag = "\"a2\"";
  date1.last_modified = "Mon, 01 Jan 2024 00:00:00 GMT";
  date2.last_modified = "Tue, 02 Jan 2024 00:00:00 GMT";
  ServeOptions date2_ignoring = date2;
  date2_ignoring.honour_if_range = false;
  // Three cases: the tag changes; only the date changes; and the date changes while the server
  // ignores If-Range.
  const std::vector<Case> cases = {{"new tag", tag1, tag2}, {"new date", date1, date2}, {"new date, If-Range ignored", date1, date2_ignoring}};
  for (const auto& c : cases) {
    std::atomic<int> calls{0};
    std::atomic<bool> changed{false};
    server.route("/j", [&](const HttpRequest& r, Connection& cn) {
      // Once `changed` is set, every request gets version 2 under the case's later validators.
      if (changed) return testing::serve_file(r, cn, v2, c.after);
      if (++calls == 1) {
        ServeOptions o = c.before;
        o.drop_after = 600'000;
        return testing::serve_file(r, cn, v1, o);
      }
      // After the broken first answer, every request in job one gets 503 until its attempts run
      // out.
      cn.respond(503, "Service Unavailable", "");
    });
    events.clear();
    fs::remove_all(target);
    run({{"j.bin", server.url("/j")}});
    // Job one must fail on the 503 and keep both the 600000-byte .part and its record for job two.
    ASSERT_EQ(last().error, "HTTP 503 Service Unavailable") << c.what;
    ASSERT_EQ(fs::file_size(target / "j.bin.part"), 600'000u) << c.what;
    ASSERT_TRUE(fs::exists(target / "j.bin.partinfo")) << c.what;
    changed = true;
    events.clear();
    // Job two starts with a .part of version 1 but must end with version 2 alone and clean up both
    // leftovers.
    run({{"j.bin", server.url("/j")}});
    expect_finished();
    EXPECT_EQ(file_sha(target / "j.bin"), sha(v2)) << c.what;
    EXPECT_FALSE(fs::exists(target / "j.bin.part")) << c.what;
    EXPECT_FALSE(fs::exists(target / "j.bin.partinfo")) << c.what;
  }
}

TEST_F(LoopbackFixture, ResumedChunkedPartialAnswer) {
  // The resume comes back chunked, without a length: the total is the range's, and the
  // progress events stay throttled and never pass it.
  static const std::string body = testing::random_bytes(2'900'000, 25);
  std::atomic<int> calls{0};
  server.route("/c", [&](const HttpRequest& r, Connection& c) {
    ServeOptions o;
    if (++calls == 1) {
      // The first answer breaks after 1000000 bytes; the resume comes back chunked in 4096-byte
      // pieces with no length.
      o.drop_after = 1'000'000;
    } else {
      o.length = ServeOptions::Length::chunked;
      o.chunk = 4096;
    }
    testing::serve_file(r, c, body, o);
  });
  run({{"c.bin", server.url("/c")}});
  expect_finished();
  EXPECT_EQ(file_sha(target / "c.bin"), sha(body));
  std::size_t progress = 0;
  for (const auto& e : events) {
    if (e.filePath != "c.bin") continue;
    ++progress;
    // Every c.bin event carries the full 2900000 as its total, taken from the range, even though
    // the chunked answer gives no length.
    EXPECT_EQ(e.totalBytes, body.size());
    EXPECT_LE(e.downloadedBytes, e.totalBytes);
  }
  // 464 chunks of 4 KiB arrive in the resumed answer; the events come one per 140 ms plus the
  // last one and the file-done event, not one per chunk.
  EXPECT_LT(progress, 40u);
}

TEST_F(LoopbackFixture, SlowButLiveResolutionPage) {
  // Each piece of the page arrives well within the no-data limit, the whole page takes longer.
  stall_limit = 600ms;
  static const std::string body = testing::random_bytes(30'000, 26);
  server.route("/mf/file/slow", [](const HttpRequest&, Connection& c) {
    // About 2050 bytes sent in 11 pieces with 150 ms after each, over 1.6 s in all, while each gap
    // stays under the 600 ms limit.
    const std::string page = std::string(2000, ' ') + R"(<a href="https://download42.mediafire.com/s/x.bin">)";
    c.send_head(200, "OK", {{"Content-Type", "text/html"}}, page.size());
    for (std::size_t at = 0; at < page.size(); at += 200) {
      // Stops sending if the client has gone away.
      if (!c.send(std::string_view(page).substr(at, 200))) return;
      std::this_thread::sleep_for(150ms);
    }
  });
  server.route("/mf/s/x.bin", [&](const HttpRequest& r, Connection& c) { testing::serve_file(r, c, body); });
  run({{"x.bin", "https://www.mediafire.com/file/slow"}});
  expect_finished();
  EXPECT_EQ(file_sha(target / "x.bin"), sha(body));
}

TEST_F(LoopbackFixture, ResolutionPageThatIsTheFileItself) {
  server.route("/mf/file/huge", [](const HttpRequest& r, Connection& c) {
    // A 9 MiB chunked body served as the page, above the 8 MiB the job will read for a page.
    static const std::string big = testing::random_bytes(9u << 20, 27);
    ServeOptions o;
    o.length = ServeOptions::Length::chunked;
    testing::serve_file(r, c, big, o);
  });
  run({{"h.bin", "https://www.mediafire.com/file/huge"}});
  EXPECT_EQ(last(), download::events::failed(1, 1, "h.bin",
                                             "No se pudo leer la pagina de MediaFire: la respuesta supera 8 MiB; el "
                                             "enlace no lleva a una pagina de descarga."));
}

TEST_F(LoopbackFixture, ManifestSizeAndDigest) {
  static const std::string body = testing::random_bytes(2'500'000, 28);
  static const std::string other = testing::random_bytes(2'500'000, 29);
  std::atomic<int> resumed_calls{0};
  server.route("/ok", [&](const HttpRequest& r, Connection& c) { testing::serve_file(r, c, body); });
  server.route("/other", [&](const HttpRequest& r, Connection& c) { testing::serve_file(r, c, other); });
  server.route("/resumed", [&](const HttpRequest& r, Connection& c) {
    ServeOptions o;
    o.etag = "\"r\"";
    // Only the first answer breaks, at 1300000 bytes; the tag lets the resume be validated.
    if (++resumed_calls == 1) o.drop_after = 1'300'000;
    testing::serve_file(r, c, body, o);
  });
  // A .part an older launcher left without a record: the manifest's size vouches for the
  // resume, and the prefix is read back once for the digest.
  testing::write_text(target / "old.bin.part", body.substr(0, 2'000'000));
  const std::string digest = sha(body);
  std::string upper = digest;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Each entry names a path, a URL, a flag, an expected size and an expected SHA-256. ok.bin gives
  // both, resumed.bin only the digest, and old.bin both.
  run({{"ok.bin", server.url("/ok"), false, body.size(), digest},
       {"resumed.bin", server.url("/resumed"), false, std::nullopt, digest},
       {"old.bin", server.url("/ok"), false, body.size(), digest}});
  expect_finished();
  for (const char* name : {"ok.bin", "resumed.bin", "old.bin"}) EXPECT_EQ(file_sha(target / name), digest) << name;
  // resumed.bin's second request resumes exactly where the drop left it.
  EXPECT_EQ(server.requests_for("/resumed")[1].headers.at("range"), "bytes=1300000-");
  // The first /ok request is ok.bin's; the second is old.bin resuming after its 2000000-byte
  // .part.
  EXPECT_EQ(server.requests_for("/ok")[1].headers.at("range"), "bytes=2000000-");

  // The wrong file, five times: no file, no .part, the manifest's text.
  for (const auto& [entry, text] : std::vector<std::pair<download::DownloadFile, std::string>>{
           {{"bad.bin", server.url("/other"), false, std::nullopt, digest},
            "El archivo bad.bin no coincide con el manifest (SHA-256)."},
           {{"big.bin", server.url("/ok"), false, body.size() - 1, std::nullopt},
            "El archivo big.bin no coincide con el manifest (tamano)."}}) {
    events.clear();
    sleeps.clear();
    run({entry});
    EXPECT_EQ(last(), download::events::failed(1, 1, entry.path, text));
    // Four back-offs between five attempts, each of which fails the check.
    EXPECT_EQ(sleeps.size(), 4u);
    // A mismatch leaves nothing behind: no file, no .part, no record.
    EXPECT_FALSE(fs::exists(target / entry.path));
    EXPECT_FALSE(fs::exists(target / (entry.path + ".part")));
    EXPECT_FALSE(fs::exists(target / (entry.path + ".partinfo")));
  }
  // Only bad.bin uses /other, so its five attempts are its five requests.
  EXPECT_EQ(server.requests_for("/other").size(), 5u);
}

TEST_F(LoopbackFixture, FileHeldOpenByAnotherProgram) {
  static const std::string body = testing::random_bytes(40'000, 30);
  server.route("/f", [&](const HttpRequest& r, Connection& c) { testing::serve_file(r, c, body); });
  testing::write_text(target / "Wow.exe", "la version vieja");
  // The game keeps its executable open while a repair replaces it.
  auto held = testing::hold_open(target / "Wow.exe");
  run({{"Wow.exe", server.url("/f"), true}});
#ifdef _WIN32
  EXPECT_EQ(last(), download::events::failed(
                        1, 1, "Wow.exe",
                        "El archivo " + path_to_utf8(target / "Wow.exe") +
                            " esta en uso por otro programa (puede que el juego este abierto). Cierralo y vuelve a "
                            "intentarlo."));
  // Releasing the handle lets the second run replace the file.
  held.reset();
  events.clear();
  run({{"Wow.exe", server.url("/f"), true}});
#endif
  // Linux replaces a file others hold open: they keep the old one until they close it.
  expect_finished();
  EXPECT_EQ(file_sha(target / "Wow.exe"), sha(body));
}

}  // namespace
}  // namespace ironvale
