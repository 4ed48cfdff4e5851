// File-host pages: the page-link test, the direct-link matcher and the resolution loop.
#include <gtest/gtest.h>

#include "download/file_host.h"
#include "download/job.h"
#include "fake_http.h"
#include "support/temp_dir.h"

namespace ironvale {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpClient;
using testing::ScriptedAnswer;

TEST(FileHostLinks, PageLinkPrefixIsExact) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://www.mediafire.com/file/abc/Data.mpq/file", true},
      {"https://www.mediafire.com/file/", true},
      {"http://www.mediafire.com/file/abc/x", false},
      {"https://WWW.mediafire.com/file/abc/x", false},
      {"https://www.mediafire.com/File/abc/x", false},
      {"https://mediafire.com/file/abc/x", false},
      {"https://www.mediafire.com/folder/abc", false},
      {"https://download123.mediafire.com/x/y", false},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(download::is_file_host_page_link(url, "mediafire.com"), want) << url;
  EXPECT_TRUE(download::is_file_host_page_link("https://www.example.org/file/x", "example.org"));
}

TEST(FileHostLinks, DirectLinkMatcher) {
  struct Case {
    std::string page;
    std::optional<std::string> link;
  };
  const std::vector<Case> cases = {
      {R"(<a href="https://download1502.mediafire.com/abc/Data.mpq">)", "https://download1502.mediafire.com/abc/Data.mpq"},
      {R"(x href="https://download.mediafire.com/a" y href="https://download2.mediafire.com/b")",
       "https://download.mediafire.com/a"},
      // The domain may come anywhere after https://download, its dots literally.
      {R"(href="https://downloadmediafire.com/z")", "https://downloadmediafire.com/z"},
      {R"(href="https://download9.mediafireXcom/z")", std::nullopt},
      {R"(href="https://download9.other.net/z" href="https://download3.mediafire.com/ok")",
       "https://download3.mediafire.com/ok"},
      {R"(href='https://download9.mediafire.com/z')", std::nullopt},
      {R"(HREF="https://download9.mediafire.com/z")", std::nullopt},
      {R"(href="http://download9.mediafire.com/z")", std::nullopt},
      // No closing quote: the link runs to the end of the text.
      {R"(href="https://download4.mediafire.com/tail)", "https://download4.mediafire.com/tail"},
      // Entities and spaces are kept as they are.
      {R"(href="https://download5.mediafire.com/a&amp;b c")", "https://download5.mediafire.com/a&amp;b c"},
      {R"(href="https://download6.other.net/" mediafire.com")", std::nullopt},
      // A candidate's closing quote may be the opening quote of the next href=".
      {R"(<a href="junk href="https://download1.mediafire.com/a/b.mpq">)", "https://download1.mediafire.com/a/b.mpq"},
      {R"(href="href="href="https://download2.mediafire.com/c")", "https://download2.mediafire.com/c"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = download::find_direct_link(c.page, "mediafire.com");
    // Converts the result to optional<string> so that "no link" compares equal to nullopt in the
    // table.
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.link) << c.page;
  }
}

TEST(FileHostLinks, MatcherOnAnEightMegabytePage) {
  // Many near-misses (href="https://download... without the domain, up to a quote far away)
  // followed by the real link at the very end: a backtracking engine would recurse deeply here.
  std::string page;
  // 9 MiB leaves room for the 8 MiB loop plus the final anchor, so the appends never reallocate.
  page.reserve(9 << 20);
  while (page.size() < (8u << 20)) {
    page += R"(<a href="https://download)";
    page.append(3000, 'x');
    page += R"(">)";
  }
  page += R"(href="https://download7.mediafire.com/final/Data.mpq")";
  const auto link = download::find_direct_link(page, "mediafire.com");
  ASSERT_TRUE(link);
  EXPECT_EQ(*link, "https://download7.mediafire.com/final/Data.mpq");
  // One link-sized text with no quote at all.
  std::string open = R"(href="https://download)" + std::string(8u << 20, 'y');
  EXPECT_FALSE(download::find_direct_link(open, "mediafire.com"));
  open += "mediafire.com";
  EXPECT_TRUE(download::find_direct_link(open, "mediafire.com"));
}

// The fetch gets the fake client, the domain, a sleep that only records its duration in waits, and
// an abort check that returns abort_with. Setting abort_with during a fetch simulates a cancel.
struct ResolveFixture : ::testing::Test {
  FakeHttpClient client;
  std::vector<std::chrono::milliseconds> waits;
  std::optional<std::string> abort_with;
  download::FileHostFetch fetch{client, "mediafire.com",
                                [this](std::chrono::milliseconds d) { waits.push_back(d); },
                                [this] { return abort_with; }};
  // Page answers announce no length, like an HTML page sent in chunked form.
  static ScriptedAnswer page(std::string body) { return ScriptedAnswer::ok(200, {std::move(body)}, std::nullopt); }
  const std::string link = R"(<a href="https://download42.mediafire.com/k/Data.mpq">)";
  const std::string notice = "<p>Generating new download key</p>";
};

// Each row lists the answers, the result, the request count and the count of 10 s waits. A
// regeneration notice is followed by a 10 s wait and a new fetch, up to three fetches, and a third
// notice returns its error. A page with neither a notice nor a link fails at once. Status, request
// and body errors end after one fetch. A body over 8 MiB fails whether announced by length or
// found while reading, here 5 MiB + 4 MiB. Every request goes to the page URL with no headers.
TEST_F(ResolveFixture, Outcomes) {
  const std::string url = "https://www.mediafire.com/file/k/Data.mpq/file";
  struct Case {
    const char* what;
    std::vector<ScriptedAnswer> answers;
    Result<std::string> want;
    std::size_t fetches;
    std::size_t pauses;
  };
  auto body_failure = ScriptedAnswer::ok(200, {"<html>"}, 100);
  body_failure.error_after_chunks = platform::HttpError{platform::HttpErrorKind::receive, "cortado"};
  const std::vector<Case> cases = {
      {"link at once", {page(link)}, "https://download42.mediafire.com/k/Data.mpq", 1, 0},
      {"notice twice, then the link", {page(notice), page(notice), page(link)},
       "https://download42.mediafire.com/k/Data.mpq", 3, 2},
      {"notice three times", {page(notice), page(notice), page(notice)},
       fail("MediaFire esta regenerando la clave de descarga del archivo; reintentando..."), 3, 3},
      {"neither", {page("<html>nada</html>")}, fail("No se encontro el enlace directo en la pagina de MediaFire."), 1, 0},
      {"not found", {ScriptedAnswer::status(404)}, fail("MediaFire respondio HTTP 404 Not Found"), 1, 0},
      {"request failure", {ScriptedAnswer::error(platform::HttpErrorKind::connect, "sin red")},
       fail("No se pudo obtener la pagina de MediaFire: sin red"), 1, 0},
      {"body failure", {body_failure}, fail("No se pudo leer la pagina de MediaFire: cortado"), 1, 0},
      // A link that answers with the file itself instead of a page.
      {"announced too large", {ScriptedAnswer::ok(200, {"x"}, (8u << 20) + 1)},
       fail("No se pudo leer la pagina de MediaFire: la respuesta supera 8 MiB; el enlace no lleva a una pagina de "
            "descarga."),
       1, 0},
      {"too large without a length", {ScriptedAnswer::ok(200, {std::string(5u << 20, 'a'), std::string(4u << 20, 'b')}, std::nullopt)},
       fail("No se pudo leer la pagina de MediaFire: la respuesta supera 8 MiB; el enlace no lleva a una pagina de "
            "descarga."),
       1, 0},
  };
  for (const auto& c : cases) {
    // Reassigning clears both the script and the sent list between rows.
    client = {};
    waits.clear();
    client.script.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(download::resolve_file_host_link(fetch, url), c.want) << c.what;
    EXPECT_EQ(client.sent.size(), c.fetches) << c.what;
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(c.pauses, 10s)) << c.what;
    for (const auto& s : client.sent) {
      EXPECT_EQ(s.url, url);
      EXPECT_TRUE(s.headers.empty());
    }
  }
}

// The abort text set before chunk 0 becomes the result, instead of a page-reading error.
TEST_F(ResolveFixture, CancelEndsAPageFetch) {
  auto a = page(link);
  a.before_chunk = [this](std::size_t) { abort_with = "Descarga cancelada por el usuario."; };
  client.script = {a};
  EXPECT_EQ(download::resolve_file_host_link(fetch, "https://www.mediafire.com/file/k"),
            fail("Descarga cancelada por el usuario."));
}

// A page-link file costs two requests: the page, then the direct link found in it. There are four
// events. The first is the resolving event with 0 bytes and the last is the finish. The file holds
// the second answer's body.
TEST(FileHostJob, ResolvingEventThenTheDirectLink) {
  testing::TempDir dir{"fhjob"};
  download::DownloadFlags flags;
  FakeHttpClient client;
  client.script = {ScriptedAnswer::ok(200, {R"(href="https://download1.mediafire.com/z/a.bin")"}, std::nullopt),
                   ScriptedAnswer::ok(200, {"data"}, 4)};
  std::vector<download::DownloadProgress> events;
  download::DownloadTiming timing = download::DownloadTiming::real();
  timing.sleep = [](std::chrono::milliseconds) {};
  download::JobEnvironment env{flags, client, [&](const download::DownloadProgress& p) { events.push_back(p); }, {},
                               timing, "mediafire.com"};
  ASSERT_TRUE(flags.try_start());
  flags.begin_job();
  download::download_job(env, dir.path(), {{"a.bin", "https://www.mediafire.com/file/z/a.bin/file", false}});
  ASSERT_EQ(client.sent.size(), 2u);
  EXPECT_EQ(client.sent[1].url, "https://download1.mediafire.com/z/a.bin");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].filePath, "Resolviendo enlace de a.bin");
  EXPECT_EQ(events[0].downloadedBytes, 0u);
  EXPECT_EQ(events[3].filePath, "Descarga finalizada");
  EXPECT_EQ(testing::read_text(dir / "a.bin"), "data");
}

// When the page has no direct link, the job stops right after the page request. It emits a
// resolving event, then a done event that names the file and carries the resolution error, and
// makes no download attempt. The real sleep is left in place; no pause happens because a failed
// resolution is not retried.
TEST(FileHostJob, FailedResolutionEndsTheJobWithoutAttempts) {
  testing::TempDir dir{"fhjob"};
  download::DownloadFlags flags;
  FakeHttpClient client;
  client.script = {ScriptedAnswer::ok(200, {"<html></html>"}, std::nullopt)};
  std::vector<download::DownloadProgress> events;
  download::DownloadTiming timing = download::DownloadTiming::real();
  download::JobEnvironment env{flags, client, [&](const download::DownloadProgress& p) { events.push_back(p); }, {},
                               timing, "mediafire.com"};
  ASSERT_TRUE(flags.try_start());
  flags.begin_job();
  download::download_job(env, dir.path(), {{"a.bin", "https://www.mediafire.com/file/z/a.bin/file", false}});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].error, "No se encontro el enlace directo en la pagina de MediaFire.");
  EXPECT_EQ(events[1].filePath, "a.bin");
  EXPECT_EQ(client.sent.size(), 1u);
}

}  // namespace
}  // namespace ironvale
