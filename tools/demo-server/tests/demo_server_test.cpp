// The demo server on a free port with the real demo data: every launcher API path the page
// uses, ranges, the manifests' size and sha256 against the served bytes, and hostile data.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "catalog.h"
#include "clients/detection.h"
#include "common/json.h"
#include "common/text.h"
#include "platform/context.h"
#include "platform/sha256.h"
#include "server.h"
#include "support/temp_dir.h"

using namespace ironvale;
using namespace ironvale::demo;

namespace {

// Data folder passed to the build as a macro; tests that give no data_dir use it.
const fs::path kData = path_from_utf8(IRONVALE_DEMO_DATA_DIR);

// A demo server serving on its own thread for the life of the object.
class Running {
 public:
  // A failed create throws, so a broken data set fails the test that builds the server and carries
  // its error text.
  explicit Running(ServerOptions options) {
    if (options.data_dir.empty()) options.data_dir = kData;
    auto created = DemoServer::create(options);
    if (!created) throw std::runtime_error(created.error());
    server_ = std::move(*created);
    // run blocks, so it runs on its own thread; the destructor stops and joins it, which means
    // this object must outlive every request made through it.
    thread_ = std::thread([this] { server_->run(); });
  }
  ~Running() {
    server_->stop();
    thread_.join();
  }
  DemoServer& operator*() { return *server_; }
  DemoServer* operator->() { return server_.get(); }
  // A 30-second read timeout leaves room for slow hashing and throttled answers.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_read_timeout(30, 0);
    return c;
  }

 private:
  std::unique_ptr<DemoServer> server_;
  std::thread thread_;
};

// Port 0 makes create bind any free port, so tests do not clash with a demo server already on the
// default port.
ServerOptions any_port() {
  ServerOptions o;
  o.port = 0;
  return o;
}

// The real data set, loaded once: hashing every demo file is the slow part (under Wine most).
Running& shared_server() {
  // A function-local static is built on first use and shared by every test that calls this; it is
  // stopped and joined only at program exit.
  static Running server(any_port());
  return server;
}

void write_file(const fs::path& p, std::string_view text) {
  // Missing parent folders are created first; binary mode stores the bytes as given.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A small data set of the same shape: two files, a manifest that lists them, an image.
void write_small_data(const fs::path& d) {
  // a.bin has only a size and b.txt carries its text inline; the rate tests rely on a.bin being
  // 524288 bytes.
  write_file(d / "files.json", R"({"seed":"t","files":{"/files/t/a.bin":{"size":524288},"/files/t/b.txt":{"text":"hola\n"}}})");
  // {{origin}} is the placeholder the catalog replaces with the server's origin, which
  // AnswersEveryPathThePageUses checks.
  write_file(d / "api/launcher/config.json", R"({"serverName":"T","publicUrl":"{{origin}}","links":{}})");
  write_file(d / "api/launcher/downloads/manifest.json",
             R"({"version":"1","baseFiles":[{"path":"a.bin","url":"{{origin}}/files/t/a.bin"},)"
             R"({"path":"b.txt","url":"{{origin}}/files/t/b.txt"}],"locales":[]})");
  write_file(d / "media/x.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
}

// Hex digest of the bytes, compared with the sha256 strings in the manifests and in the catalog.
std::string sha256_of(std::string_view bytes) { return *platform::sha256_hex(bytes); }

// Every object with `path` and `url` in an answer: the entries a download would fetch.
void collect_entries(const Json& value, std::vector<Json>& out) {
  // An object that has both members is collected and still searched, so entries nested inside it
  // are found as well.
  if (value.is_object() && value.contains("path") && value.contains("url")) out.push_back(value);
  if (value.is_object() || value.is_array())
    for (const auto& item : value) collect_entries(item, out);
}

}  // namespace

TEST(DemoServer, AnswersEveryPathThePageUses) {
  auto& server = shared_server();
  auto http = server.client();
  struct Case {
    std::string target;
    std::string member;  // a member the page reads from the answer
  };
  // Each case names a member the page reads, so an answer with a changed shape fails even when it
  // is a 200.
  const std::vector<Case> cases = {
      {"/api/launcher/config", "links"},
      {"/api/launcher/news/latest", "data"},
      {"/api/launcher/realms/status", "data"},
      {"/api/launcher/changelog", "data"},
      {"/api/launcher/changelog?expansion=cata", "data"},
      {"/api/launcher/changelog?expansion=pandaria", "data"},
      {"/api/launcher/changelog?expansion=wotlk", "data"},
      {"/api/launcher/downloads/manifest", "baseFiles"},
      {"/api/launcher/games/pandaria/downloads/manifest", "baseFiles"},
      {"/api/launcher/games/wotlk/downloads/manifest", "baseFiles"},
      {"/api/launcher/packages/textures-hd/manifest", "detectionPaths"},
      {"/api/launcher/packages/addons-pack/manifest", "installMarker"},
      {"/api/launcher/packages/chatbot/manifest", "cleanupPaths"},
      {"/api/launcher/packages/arena1v1/manifest", "files"},
      {"/api/launcher/packages/globalchat/manifest", "files"},
      {"/api/launcher/packages/patch-mpq/manifest", "files"},
      {"/api/launcher/packages/addons-pack/manifest?game=pandaria", "files"},
      {"/api/launcher/packages/patch-mpq/manifest?game=pandaria", "files"},
      {"/api/launcher/packages/addons-pack/manifest?game=wotlk", "files"},
      {"/api/launcher/packages/patch-mpq/manifest?game=wotlk", "files"},
      {"/api/launcher/updates?version=1.1.100", "available"},
      {"/api/launcher/updates?version=", "available"},
      {"/api/guilds/000000000000000000/widget.json", "instant_invite"},
      {"/api/invites/morvane?with_counts=true", "approximate_presence_count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto res = http.Get(c.target);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    // Parsing without exceptions returns a discarded value on bad JSON, so the failure is reported
    // by the assertion with the case's trace.
    const Json body = Json::parse(res->body, nullptr, false);
    ASSERT_FALSE(body.is_discarded());
    EXPECT_TRUE(body.contains(c.member));
    // A placeholder left in the body would mean the origin was not substituted.
    EXPECT_EQ(res->body.find("{{origin}}"), std::string::npos);
  }
  // The manifest of one client offers two locales; the realm and news lists go past what the
  // page shows, so its limits are visible.
  auto cata = Json::parse(http.Get("/api/launcher/downloads/manifest")->body);
  EXPECT_EQ(cata["locales"].size(), 2u);
  EXPECT_GT(Json::parse(http.Get("/api/launcher/news/latest")->body)["data"].size(), 3u);
  EXPECT_GT(Json::parse(http.Get("/api/launcher/realms/status")->body)["data"].size(), 4u);
  // The invite the page derives from the widget exists.
  auto widget = Json::parse(http.Get("/api/guilds/000000000000000000/widget.json")->body);
  const auto invite = widget["instant_invite"].get<std::string>();
  EXPECT_TRUE(invite.starts_with(server->origin() + "/"));
  // The origin is stripped to get the path for this client; the invite address must answer 200.
  EXPECT_EQ(http.Get(invite.substr(server->origin().size()))->status, 200);
}

TEST(DemoServer, MissingAnswersAre404) {
  auto& server = shared_server();
  auto http = server.client();
  // The targets probe unknown names, plain and percent-encoded "..", a NUL in a query, trailing
  // and doubled slashes, and missing files or images; each must be a 404.
  for (const std::string target : {
           "/api/launcher/packages/textures-hd/manifest?game=wotlk",  // not offered for that game
           "/api/launcher/packages/chatbot/manifest?game=pandaria",
           "/api/launcher/packages/unknown/manifest",
           "/api/launcher/changelog?expansion=tbc",
           "/api/launcher/changelog?expansion=..%2Fconfig",
           "/api/launcher/changelog?expansion=%2E%2E",
           "/api/launcher/changelog?expansion=cata%00",
           "/api/launcher/../launcher/config",
           "/api/launcher/config/",
           "/api/launcher//config",
           "/api/launcher/games",
           "/files/cata/nada.bin",
           "/files/cata/../wotlk/Wow.exe",
           "/media/nada.svg",
       }) {
    SCOPED_TRACE(target);
    auto res = http.Get(target);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
  }
}

TEST(DemoServer, ManifestSizesAndDigestsMatchTheServedBytes) {
  auto& server = shared_server();
  auto http = server.client();
  std::set<std::string> fetched;
  // Walks every stored API answer, so every file listed anywhere is fetched over HTTP and checked
  // against its declared size and digest.
  for (const auto& [key, text] : server->catalog().api_answers()) {
    std::vector<Json> entries;
    collect_entries(Json::parse(text), entries);
    for (const auto& e : entries) {
      const auto url = e["url"].get<std::string>();
      SCOPED_TRACE(key + ": " + url);
      ASSERT_TRUE(url.starts_with(server->origin() + "/files/"));
      ASSERT_TRUE(e.contains("size") && e["size"].is_number_unsigned());
      ASSERT_TRUE(e.contains("sha256") && e["sha256"].is_string());
      // The same url can appear in several manifests; each one is downloaded only once.
      if (!fetched.insert(url).second) continue;
      auto res = http.Get(url.substr(server->origin().size()));
      ASSERT_TRUE(res);
      ASSERT_EQ(res->status, 200);
      EXPECT_EQ(res->body.size(), e["size"].get<std::uint64_t>());
      EXPECT_EQ(sha256_of(res->body), e["sha256"].get<std::string>());
    }
  }
  // Every described file is listed by some manifest, and every one was checked.
  EXPECT_EQ(fetched.size(), server->catalog().files().size());
}

TEST(DemoServer, EveryClientManifestMakesACompleteClient) {
  // Loaded directly with a fixed origin; no server is needed because the bytes come from
  // Catalog::read.
  auto catalog = Catalog::load(kData, "http://127.0.0.1:1");
  ASSERT_TRUE(catalog) << catalog.error();
  const std::vector<std::pair<std::string, std::string>> clients = {
      {"cata", "/api/launcher/downloads/manifest"},
      {"pandaria", "/api/launcher/games/pandaria/downloads/manifest"},
      {"wotlk", "/api/launcher/games/wotlk/downloads/manifest"},
  };
  for (const auto& [game, address] : clients) {
    const auto manifest = Json::parse(catalog->api_answers().at(address));
    for (const auto& locale : manifest["locales"]) {
      SCOPED_TRACE(game + " " + locale["code"].get<std::string>());
      ironvale::testing::TempDir dir;
      // A client is the base files plus the files of one locale, so each locale is assembled and
      // checked in its own folder.
      Json files = manifest["baseFiles"];
      for (const auto& f : locale["files"]) files.push_back(f);
      for (const auto& f : files) {
        const auto target = dir.path() / path_from_utf8(f["path"].get<std::string>());
        fs::create_directories(target.parent_path());
        const auto url = f["url"].get<std::string>();
        const auto* file = catalog->file(std::string_view(url).substr(std::string_view("http://127.0.0.1:1").size()));
        ASSERT_NE(file, nullptr);
        std::string bytes(file->size, '\0');
        Catalog::read(*file, 0, bytes.data(), bytes.size());
        std::ofstream(target, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      }
      // The folder must be recognised as a client and must lack none of the files expected for
      // that game.
      EXPECT_TRUE(clients::find_client_executable(dir.path()).has_value());
      EXPECT_EQ(clients::missing_client_files(dir.path(), game), std::vector<std::string>{});
    }
  }
}

TEST(DemoServer, RangeChoices) {
  const std::string etag = "\"abc\"";
  const std::string date = "Tue, 01 Dec 2026 00:00:00 GMT";
  struct Case {
    std::string range, if_range;
    std::uint64_t size;
    RangeChoice::Kind kind;
    std::uint64_t offset, length;
  };
  // The rows cover all three kinds: ranges clamped to the file, suffixes longer than it, reversed
  // or multiple ranges, signs, letters, an overflowing number, a trailing NUL, and matching,
  // mismatched or weak If-Range values.
  const std::vector<Case> cases = {
      {"", "", 1000, RangeChoice::whole, 0, 0},
      {"bytes=0-99", "", 1000, RangeChoice::partial, 0, 100},
      {"bytes=500-", "", 1000, RangeChoice::partial, 500, 500},
      {"bytes=999-999", "", 1000, RangeChoice::partial, 999, 1},
      {"bytes=900-5000", "", 1000, RangeChoice::partial, 900, 100},
      {"bytes=-100", "", 1000, RangeChoice::partial, 900, 100},
      {"bytes=-5000", "", 1000, RangeChoice::partial, 0, 1000},
      {"Bytes = 10 - 19", "", 1000, RangeChoice::partial, 10, 10},
      {"bytes=1000-", "", 1000, RangeChoice::unsatisfiable, 0, 0},
      {"bytes=-0", "", 1000, RangeChoice::unsatisfiable, 0, 0},
      {"bytes=0-", "", 0, RangeChoice::unsatisfiable, 0, 0},
      {"bytes=20-10", "", 1000, RangeChoice::whole, 0, 0},
      {"bytes=0-1,5-6", "", 1000, RangeChoice::whole, 0, 0},
      {"items=0-1", "", 1000, RangeChoice::whole, 0, 0},
      {"bytes=+5-9", "", 1000, RangeChoice::whole, 0, 0},
      {"bytes=a-9", "", 1000, RangeChoice::whole, 0, 0},
      {"bytes=99999999999999999999999-", "", 1000, RangeChoice::whole, 0, 0},
      {"bytes=5", "", 1000, RangeChoice::whole, 0, 0},
      {std::string("bytes=5-\0", 9), "", 1000, RangeChoice::whole, 0, 0},
      {"bytes=100-", etag, 1000, RangeChoice::partial, 100, 900},
      {"bytes=100-", date, 1000, RangeChoice::partial, 100, 900},
      {"bytes=100-", "\"other\"", 1000, RangeChoice::whole, 0, 0},
      {"bytes=100-", "W/\"abc\"", 1000, RangeChoice::whole, 0, 0},
  };
  // Offset and length are checked only for partial answers; the other kinds leave them
  // unspecified.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range + " | " + c.if_range);
    const auto got = choose_range(c.range, c.if_range, etag, date, c.size);
    EXPECT_EQ(got.kind, c.kind);
    if (c.kind == RangeChoice::partial) {
      EXPECT_EQ(got.offset, c.offset);
      EXPECT_EQ(got.length, c.length);
    }
  }
}

TEST(DemoServer, RangeRequestsOverHttp) {
  auto& server = shared_server();
  auto http = server.client();
  const std::string path = "/files/wotlk/Data/common.mpq";
  auto whole = http.Get(path);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->status, 200);
  // The whole body is the reference that every range answer below is compared with.
  const std::string bytes = whole->body;
  const auto size = bytes.size();
  const auto etag = whole->get_header_value("ETag");
  const auto modified = whole->get_header_value("Last-Modified");
  EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
  ASSERT_FALSE(etag.empty());
  ASSERT_FALSE(modified.empty());

  // A resumed download: from the middle to the end, the total announced.
  auto tail = http.Get(path, {{"Range", "bytes=1000-"}});
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->status, 206);
  // The end in Content-Range is size - 1 because both ends are inclusive, and the total follows
  // the slash.
  EXPECT_EQ(tail->get_header_value("Content-Range"), "bytes 1000-" + std::to_string(size - 1) + "/" + std::to_string(size));
  EXPECT_EQ(tail->body, bytes.substr(1000));

  // An If-Range holding the current ETag keeps the range.
  auto inner = http.Get(path, {{"Range", "bytes=10-19"}, {"If-Range", etag}});
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->status, 206);
  EXPECT_EQ(inner->body, bytes.substr(10, 10));

  // A tag that matches neither validator returns the whole file with 200, so a client holding
  // stale bytes starts over.
  auto stale = http.Get(path, {{"Range", "bytes=10-19"}, {"If-Range", "\"0000\""}});
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 200);
  EXPECT_EQ(stale->body, bytes);

  // The Last-Modified string is accepted as an If-Range value too.
  auto by_date = http.Get(path, {{"Range", "bytes=10-19"}, {"If-Range", modified}});
  ASSERT_TRUE(by_date);
  EXPECT_EQ(by_date->status, 206);

  // A start equal to the size is one past the last byte, so the answer is 416 with the total.
  auto past_end = http.Get(path, {{"Range", "bytes=" + std::to_string(size) + "-"}});
  ASSERT_TRUE(past_end);
  EXPECT_EQ(past_end->status, 416);
  EXPECT_EQ(past_end->get_header_value("Content-Range"), "bytes */" + std::to_string(size));

  // Several ranges are not served piece by piece; the full body comes back.
  auto several = http.Get(path, {{"Range", "bytes=0-1,5-6"}});
  ASSERT_TRUE(several);
  EXPECT_EQ(several->status, 200);
  EXPECT_EQ(several->body.size(), size);

  // A text file takes the same way.
  auto text = http.Get("/files/wotlk/Data/esES/realmlist.wtf", {{"Range", "bytes=4-"}});
  ASSERT_TRUE(text);
  EXPECT_EQ(text->status, 206);
  // "bytes=4-" skips the first four bytes of the text file, so the rest of the file is compared
  // literally.
  EXPECT_EQ(text->body, "realmlist 127.0.0.1\r\n");
}

TEST(DemoServer, GeneratedFilesAreTheSameOnEveryStartAndDifferBetweenFiles) {
  const Catalog* a = &shared_server()->catalog();
  // a is the shared server's catalog and b is a fresh load under another origin; equal digests
  // show that the content depends neither on the origin nor on the load.
  auto b = Catalog::load(kData, "http://127.0.0.1:2");
  ASSERT_TRUE(b);
  std::set<std::string> digests;
  std::size_t generated = 0;
  for (const auto& [address, file] : a->files()) {
    EXPECT_EQ(file.sha256, b->file(address)->sha256) << address;
    // Only generated files are required to differ from one another; other entries may repeat
    // content.
    if (!file.generated) continue;
    ++generated;
    digests.insert(file.sha256);
  }
  // The set collapses duplicates, so an equal count means no two generated files share a digest.
  EXPECT_EQ(digests.size(), generated);
  // A read from any offset matches the same bytes of a read from the start.
  const auto* exe = a->file("/files/cata/Wow.exe");
  ASSERT_NE(exe, nullptr);
  EXPECT_EQ(exe->size, 10474064u);
  // The second read starts 13 bytes later and ends at the same byte (1064), so it must equal the
  // first read from its 13th byte on.
  std::string from_start(64, '\0'), shifted(51, '\0');
  Catalog::read(*exe, 1000, from_start.data(), from_start.size());
  Catalog::read(*exe, 1013, shifted.data(), shifted.size());
  EXPECT_EQ(from_start.substr(13), shifted);
}

TEST(DemoServer, AnswersCarryTheServersOwnOrigin) {
  auto& server = shared_server();
  auto http = server.client();
  // Checks the origin substitution at the top level and in nested members, and that a media url
  // taken from the news resolves on this server.
  const auto config = Json::parse(http.Get("/api/launcher/config")->body);
  EXPECT_EQ(config["publicUrl"], server->origin());
  EXPECT_EQ(config["links"]["store"], server->origin() + "/store");
  const auto news = Json::parse(http.Get("/api/launcher/news/latest")->body);
  const auto cover = news["data"][0]["coverImage"].get<std::string>();
  ASSERT_TRUE(cover.starts_with(server->origin() + "/media/"));
  auto image = http.Get(cover.substr(server->origin().size()));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->status, 200);
  EXPECT_EQ(image->get_header_value("Content-Type"), "image/svg+xml");
}

TEST(DemoServer, WebPagesEscapeTheAddress) {
  auto& server = shared_server();
  auto http = server.client();
  // The path decodes to a script tag, which the page may carry only as entities.
  auto res = http.Get("/foro/%3Cscript%3Ealert(1)%3C%2Fscript%3E");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body.find("<script>"), std::string::npos);
  EXPECT_NE(res->body.find("&lt;script&gt;"), std::string::npos);
}

TEST(DemoServer, ASecondServerOnTheSamePortIsRefused) {
  auto& first = shared_server();
  ServerOptions again;
  // The shared server holds this port, so the second create must fail at binding with the in-use
  // message while the first keeps answering.
  again.port = first->port();
  again.data_dir = kData;
  auto second = DemoServer::create(again);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("ya esta en uso"), std::string::npos) << second.error();
  // The first one still answers.
  EXPECT_EQ(first.client().Get("/api/launcher/config")->status, 200);
}

TEST(DemoServer, RateLimitSpreadsAFileOverTime) {
  // Uses its own server so the rate does not slow down the shared one.
  ironvale::testing::TempDir dir;
  write_small_data(dir.path());
  ServerOptions o = any_port();
  o.data_dir = dir.path();
  // 256 KiB/s for a 512 KiB file: the last chunk is due at about 1.95 s, because pacing waits for
  // the bytes before each chunk and not for the chunk itself.
  o.rate = 256 * 1024;
  Running server(o);
  auto http = server.client();
  const auto started = std::chrono::steady_clock::now();
  auto res = http.Get("/files/t/a.bin");  // 512 KiB
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body.size(), 512u * 1024);
  // A lower bound only: at 256 KiB/s the file cannot arrive in under about two seconds.
  EXPECT_GE(took, std::chrono::milliseconds(1700));
}

TEST(DemoServer, StopEndsAThrottledAnswerInFlight) {
  ironvale::testing::TempDir dir;
  write_small_data(dir.path());
  ServerOptions o = any_port();
  o.data_dir = dir.path();
  // At 16 KiB/s the 512 KiB file needs 32 s, so a stop after 300 ms must cut the answer short.
  o.rate = 16 * 1024;
  auto server = DemoServer::create(o);
  ASSERT_TRUE(server);
  auto& s = **server;
  std::thread serving([&] { s.run(); });
  std::thread fetching([&] {
    httplib::Client c("127.0.0.1", s.port());
    auto res = c.Get("/files/t/a.bin");  // 32 s at this rate
    // Either the request fails or a short body arrives; both show the answer was cut.
    EXPECT_TRUE(!res || res->body.size() < 524288u);
  });
  // Gives the request time to start streaming before stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  s.stop();
  // serving returns once run sees the stop; fetching ends because the provider aborted between
  // chunks.
  serving.join();
  fetching.join();
}

// Damaged data folders: the server refuses to start and names what is wrong.
TEST(DemoServer, DamagedDataIsRefusedAtStart) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> damage;  // throws when this system cannot make it
    std::string expected;
  };
  // A named copy of the function for the lambdas below to capture.
  const auto write = write_file;
  {
    // Undamaged, the small set loads: each failure below comes from its damage.
    ironvale::testing::TempDir dir;
    write_small_data(dir.path());
    auto loaded = Catalog::load(dir.path(), "http://127.0.0.1:1");
    ASSERT_TRUE(loaded) << loaded.error();
    // The inline text's digest is fixed here, so a change in how text entries are stored or hashed
    // shows up.
    EXPECT_EQ(loaded->files().at("/files/t/b.txt").sha256, "133ee989293f92736301280c6f14c89d521200c17dcdcecca30cd20705332d44");
  }
  // Each case damages a fresh copy of the small set in one way and expects the catalog's error to
  // contain the given text.
  const std::vector<Case> cases = {
      {"JSON roto", [&](const fs::path& d) { write(d / "api/launcher/config.json", "{\"serverName\": "); },
       "api/launcher/config.json: JSON no valido"},
      {"texto no UTF-8", [&](const fs::path& d) { write(d / "api/launcher/config.json", "{\"a\": \"\xff\"}"); },
       "api/launcher/config.json: el texto no es UTF-8 valido"},
      {"archivo no descrito",
       [&](const fs::path& d) {
         write(d / "api/launcher/downloads/manifest.json",
               R"({"version":"1","baseFiles":[{"path":"Wow.exe","url":"{{origin}}/files/t/otro.exe"}],"locales":[]})");
       },
       "el archivo /files/t/otro.exe no esta descrito en files.json"},
      {"enlace en api",
       [&](const fs::path& d) { fs::create_symlink(d / "files.json", d / "api/launcher/passwd.json"); },
       "api/launcher/passwd.json: es un enlace"},
      {"carpeta enlazada",
       [&](const fs::path& d) { fs::create_directory_symlink(d / "media", d / "api/launcher/etc"); },
       "api/launcher/etc: es un enlace"},
      {"archivo que no es JSON", [&](const fs::path& d) { write(d / "api/launcher/notas.txt", "hola"); },
       "api/launcher/notas.txt: solo se admiten respuestas .json"},
      {"tamano enorme",
       [&](const fs::path& d) { write(d / "files.json", R"({"seed":"x","files":{"/files/a.bin":{"size":2000000000}}})"); },
       "files.json, /files/a.bin: \"size\" debe ser un entero entre 0 y 1 GiB"},
      {"tamano negativo",
       [&](const fs::path& d) { write(d / "files.json", R"({"seed":"x","files":{"/files/a.bin":{"size":-1}}})"); },
       "\"size\" debe ser un entero"},
      {"texto y tamano",
       [&](const fs::path& d) { write(d / "files.json", R"({"seed":"x","files":{"/files/a.bin":{"size":1,"text":"a"}}})"); },
       "hace falta \"size\" o \"text\""},
      {"direccion con ..",
       [&](const fs::path& d) { write(d / "files.json", R"({"seed":"x","files":{"/files/../a.bin":{"size":1}}})"); },
       "files.json, /files/../a.bin: direccion no valida"},
      {"sin files.json", [&](const fs::path& d) { fs::remove(d / "files.json"); }, "files.json: no se pudo leer"},
      {"media de otro tipo", [&](const fs::path& d) { write(d / "media/x.html", "<p>"); },
       "media/x.html: solo se admiten imagenes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ironvale::testing::TempDir dir;
    write_small_data(dir.path());
    // Creating links can throw on systems that cannot make them; those cases are reported on
    // stderr and skipped.
    try {
      c.damage(dir.path());
    } catch (const fs::filesystem_error& e) {
      // The MinGW runtime makes no links (Wine and Windows without developer mode).
      std::fprintf(stderr, "skipped %s: %s\n", c.name.c_str(), e.what());
      continue;
    }
    auto loaded = Catalog::load(dir.path(), "http://127.0.0.1:1");
    ASSERT_FALSE(loaded);
    // Matched as a substring, so the error may carry more context around the expected part.
    EXPECT_NE(loaded.error().find(c.expected), std::string::npos) << loaded.error();
  }
}

// The demo clients' executables are the client stand-in of this build, padded to the sizes the
// launcher checks, so a downloaded demo client can be played.
TEST(DemoServer, ClientExecutablesAreTheStandInPaddedToTheirSize) {
  auto catalog = Catalog::load(kData, "http://127.0.0.1:1");
  ASSERT_TRUE(catalog) << catalog.error();
  // The program is looked up in the folder of the running test executable.
  std::ifstream in(fs::path(*platform::system_context().executable).parent_path() / "ironvale-client-standin.exe",
                   std::ios::binary);
  const std::string program{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // More than two bytes shows that the program was actually read, which the size and digest checks
  // depend on.
  ASSERT_GT(program.size(), 2u);
  // The first two sizes are fixed; each pandaria executable is expected to be exactly the program,
  // with no padding.
  for (const auto& [address, size] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"/files/cata/Wow.exe", 10474064}, {"/files/wotlk/Wow.exe", 7704216},
           {"/files/pandaria/Wow-64.exe", program.size()}, {"/files/pandaria/Wow.exe", program.size()}}) {
    const DemoFile* file = catalog->file(address);
    ASSERT_NE(file, nullptr) << address;
    EXPECT_EQ(file->size, size) << address;
    // The expected bytes are the program followed by zero bytes up to the entry's size.
    EXPECT_EQ(file->sha256, sha256_of(program + std::string(size - program.size(), '\0'))) << address;
  }

  struct Case {
    std::string spec, expected;
  };
  // Each spec puts a program entry where a.bin was and breaks it one way: a size smaller than the
  // program, a path with a folder, a missing program, or a text beside the program.
  const Case cases[] = {
      {R"({"program":"ironvale-client-standin.exe","size":1})", "\"size\" debe cubrir el programa"},
      {R"({"program":"../ironvale-client-standin.exe"})", "sin carpetas"},
      {R"({"program":"no-such-program.exe"})", "no se pudo leer"},
      {R"({"program":"ironvale-client-standin.exe","text":"x"})", "sin \"text\""},
  };
  for (const auto& c : cases) {
    ironvale::testing::TempDir dir;
    write_small_data(dir.path());
    // The spec is spliced in as the value for /files/t/a.bin, and b.txt stays unchanged.
    write_file(dir.path() / "files.json", R"({"seed":"t","files":{"/files/t/a.bin":)" + c.spec +
                                              R"(,"/files/t/b.txt":{"text":"hola\n"}}})");
    auto loaded = Catalog::load(dir.path(), "http://127.0.0.1:1");
    ASSERT_FALSE(loaded) << c.spec;
    EXPECT_NE(loaded.error().find(c.expected), std::string::npos) << loaded.error();
  }
}
