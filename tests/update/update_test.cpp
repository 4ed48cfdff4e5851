// The verified installer: checks before any network access, size and digest before any write,
// the PowerShell text, elevation, and the start of the installer through a real process.
#include <gtest/gtest.h>

#include <thread>

#include "common/text.h"
#include "platform/sha256.h"
#include "app/app.h"
#include "support/fault_server.h"
#include "support/temp_dir.h"
#include "update/installer.h"

namespace ironvale {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::InstallerStart;
using platform::ProcessRequest;

TEST(Sha256, KnownDigests) {
  // Both one-shot digests are read through value(), so sha256_hex returns an expected-like result
  // rather than a plain string.
  EXPECT_EQ(platform::sha256_hex("").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(platform::sha256_hex("abc").value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The streamed digest is built from 1000 updates of 1000 bytes each, so it checks that state
  // carries across update calls and not just within one.
  platform::Sha256 h;  // in pieces, across a million bytes
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(h.update(std::string(1000, 'a')));
  EXPECT_EQ(h.hex_digest().value(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// The raw argument text keeps the apostrophe as it is and drops a trailing separator. Only the
// PowerShell text doubles each ' inside its single-quoted strings.
TEST(UpdateRules, CommandTextAndStartRequests) {
  const fs::path installer = path_from_utf8("C:\\Users\\Ana O'Neil\\Temp\\Setup 1.2.exe");
  const fs::path folder = path_from_utf8("C:\\Juegos\\Iron'vale Launcher\\");
  // The trailing backslash of the folder is gone after /D=, and Iron'vale keeps a single quote
  // because no PowerShell quoting applies here.
  EXPECT_EQ(update::installer_arguments(folder), "/S /UPDATE /R /D=C:\\Juegos\\Iron'vale Launcher");
  EXPECT_EQ(update::installer_arguments(std::nullopt), "/S /UPDATE /R");
  // A doubled trailing slash is trimmed the same way, leaving /opt/Ironvale.
  EXPECT_EQ(update::installer_arguments(path_from_utf8("/opt/Ironvale//")), "/S /UPDATE /R /D=/opt/Ironvale");
  EXPECT_EQ(update::powershell_command_text(installer, update::installer_arguments(folder), false),
            "Start-Process -FilePath 'C:\\Users\\Ana O''Neil\\Temp\\Setup 1.2.exe' -ArgumentList "
            "'/S /UPDATE /R /D=C:\\Juegos\\Iron''vale Launcher'");
  EXPECT_EQ(update::powershell_command_text(installer, "/S /UPDATE /R", true),
            "Start-Process -FilePath 'C:\\Users\\Ana O''Neil\\Temp\\Setup 1.2.exe' -ArgumentList '/S /UPDATE /R' "
            "-Verb RunAs");
  // In the PowerShell style, elevation lives inside the command text as -Verb RunAs. The request
  // itself is not elevated, and the whole command is one argument after -Command.
  EXPECT_EQ(update::installer_start_request(InstallerStart::powershell, installer, folder, true),
            (ProcessRequest{"powershell.exe",
                            {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                             update::powershell_command_text(installer, update::installer_arguments(folder), true)},
                            false}));
  // In the direct style, the installer is the program, the arguments are split one per element,
  // and elevation is carried by the request's own flag.
  EXPECT_EQ(update::installer_start_request(InstallerStart::direct, installer, folder, true),
            (ProcessRequest{installer, {"/S", "/UPDATE", "/R", "/D=C:\\Juegos\\Iron'vale Launcher"}, true}));
  EXPECT_EQ(update::installer_start_request(InstallerStart::direct, installer, std::nullopt, false),
            (ProcessRequest{installer, {"/S", "/UPDATE", "/R"}, false}));
}

// A well-formed 64-hex-digit digest for cases that must fail on something other than the digest.
constexpr const char* kGood = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Each test gets a fresh folder, a context below it, a served random body with its digest, and
// fakes that count HTTP clients, record start requests and record exit codes instead of acting on
// them.
struct UpdateFixture : ::testing::Test {
  testing::TempDir dir{"update"};
  platform::Context context = testing::test_context(dir.path());
  // Before the server, so that it outlives the server's connection threads: one may still be
  // inside its last send when a test ends.
  std::string body = testing::random_bytes(300'000, 7);
  std::string digest = platform::sha256_hex(body).value();
  // The server is declared after body so that it is destroyed first, as the comment above
  // explains.
  testing::FaultServer server;
  int clients_made = 0;
  std::vector<ProcessRequest> started;
  std::vector<int> exits;
  // The factory counts every client the update makes, so tests can prove that rejected input never
  // reached the network. It also requires that neither a user agent nor a total timeout is set.
  platform::HttpClientFactory factory = [this](const platform::HttpClientOptions& o) {
    ++clients_made;
    EXPECT_FALSE(o.user_agent);
    EXPECT_FALSE(o.total_timeout);
    return platform::create_http_client(o);
  };
  // The default starter records the request and reports success without starting anything.
  std::function<Status(const ProcessRequest&)> starter = [this](const ProcessRequest& r) -> Status {
    started.push_back(r);
    return {};
  };
  // Exit codes are recorded rather than ending the test process.
  std::function<void(int)> exit_process = [this](int code) { exits.push_back(code); };
  InstallerStart style = InstallerStart::powershell;

  void SetUp() override {
    // The handler reads body through this at request time, so a test that replaces body before
    // installing gets the new bytes served.
    server.route("/setup.exe", [this](const testing::HttpRequest& r, testing::Connection& c) {
      testing::serve_file(r, c, body);
    });
  }
  // The environment is rebuilt from the fixture's current fields on every call. Tests can
  // therefore swap context, starter or style first and have the change apply.
  Status install(std::string url, std::string name, std::string sha, std::uint64_t size) {
    update::UpdateEnvironment env{context, factory, starter, exit_process, style};
    return update::install_launcher_update(env, {std::move(url), std::move(name), std::move(sha), size});
  }
  // The installer as saved: alone in a fresh folder of its own under the temporary folder.
  fs::path saved(const std::string& name = "setup.exe") const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(context.temp_dir))
      if (e.is_directory() && fs::exists(e.path() / name)) found.push_back(e.path() / name);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? context.temp_dir / name : found.front();
  }
};

TEST_F(UpdateFixture, RefusedBeforeAnyNetworkAccess) {
  const std::string url = server.url("/setup.exe");
  struct Case {
    std::string url, name, sha, error;
  };
  // Order of checks: the first ftp case with a bad name and a bad digest reports the scheme, and
  // the url case with "../x" and "no" reports the name. So the URL is checked before the name, and
  // the name before the digest.
  const std::vector<Case> cases = {
      {"ftp://127.0.0.1/setup.exe", "setup.exe", kGood, "Solo se permiten URLs HTTP(S)."},
      {"https://otro.example/setup.exe", "setup.exe", kGood, "Origen de URL no permitido."},
      {"ftp://127.0.0.1/setup.exe", "../x", "no", "Solo se permiten URLs HTTP(S)."},
      {url, "", kGood, "Nombre de update invalido."},
      {url, "..", kGood, "Nombre de update invalido."},
      {url, "a..exe", kGood, "Nombre de update invalido."},
      {url, "../setup.exe", kGood, "Nombre de update invalido."},
      {url, "sub/setup.exe", kGood, "Nombre de update invalido."},
      {url, "sub\\setup.exe", kGood, "Nombre de update invalido."},
      {url, "C:setup.exe", kGood, "Nombre de update invalido."},
      {url, "setup.exe:stream", kGood, "Nombre de update invalido."},
      {url, "../x", "no", "Nombre de update invalido."},
      {url, "setup.exe", std::string(kGood).substr(1), "SHA256 de update invalido."},
      {url, "setup.exe", std::string(kGood).substr(1) + "g", "SHA256 de update invalido."},
      {url, "setup.exe", std::string(kGood) + "0", "SHA256 de update invalido."},
      {url, "setup.exe", "", "SHA256 de update invalido."},
      {url, "setup.exe", std::string(kGood).insert(10, " "), "SHA256 de update invalido."},
  };
  // Every case must fail with its exact message.
  for (const auto& c : cases) {
    auto r = install(c.url, c.name, c.sha, body.size());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.url << " " << c.name << " " << c.sha;
  }
  // None of the cases may create a client, reach the server or start a process.
  EXPECT_EQ(clients_made, 0);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(started.empty());
}

TEST_F(UpdateFixture, RejectedDownloadsWriteNothing) {
  server.route("/missing.exe", [](const testing::HttpRequest&, testing::Connection& c) {
    c.respond(404, "Not Found", "no");
  });
  std::string wrong = digest;
  // Flipping the first hex digit always yields a different digest: '0' becomes '1', and any other
  // digit becomes '0'.
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  struct Case {
    std::string path;
    std::string sha;
    std::uint64_t size;
    std::string error;
  };
  // The 404 fails on status, size one byte over or under fails on size, and the flipped digest
  // fails only after the full body arrives.
  const std::vector<Case> cases = {
      {"/missing.exe", digest, body.size(), "HTTP 404 Not Found"},
      {"/setup.exe", digest, body.size() + 1, "Tamano de update invalido. Descarga rechazada."},
      {"/setup.exe", digest, body.size() - 1, "Tamano de update invalido. Descarga rechazada."},
      {"/setup.exe", wrong, body.size(), "SHA256 de update no coincide. Descarga rechazada."},
  };
  for (const auto& c : cases) {
    auto r = install(server.url(c.path), "setup.exe", c.sha, c.size);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
    // After each rejection the temporary folder must hold neither a file nor the fresh sub-folder.
    EXPECT_TRUE(fs::is_empty(context.temp_dir)) << c.error;
  }
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(exits.empty());
}

TEST_F(UpdateFixture, VerifiedInstallerIsSavedStartedAndTheLauncherEnds) {
  // The digest is sent uppercased with a leading space and a trailing CRLF, so install must trim
  // it and compare without regard to case.
  std::string upper = ascii_lower(digest);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(install(server.url("/setup.exe"), "setup.exe", " " + upper + "\r\n", body.size()));
  EXPECT_EQ(testing::read_text(saved()), body);
  ASSERT_EQ(started.size(), 1u);
  const fs::path app_dir = context.executable->parent_path();
  // The launcher folder is the executable's parent, and it is writable here, so the expected
  // request is not elevated.
  EXPECT_EQ(started[0], update::installer_start_request(InstallerStart::powershell, saved(), app_dir, false));
  EXPECT_EQ(exits, std::vector<int>{0});
  // One download means exactly one HTTP client.
  EXPECT_EQ(clients_made, 1);
}

TEST_F(UpdateFixture, ElevatesOnlyWhenTheLauncherFolderIsNotWritable) {
  // A file where the launcher folder should be: the write test fails even for an administrator.
  testing::write_text(dir / "blocked", "file");
  // The executable's parent is a regular file, so the folder write test cannot succeed.
  context.executable = dir / "blocked" / "ironvale-launcher.exe";
  ASSERT_TRUE(install(server.url("/setup.exe"), "setup.exe", digest, body.size()));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].arguments.back(),
            update::powershell_command_text(saved(), update::installer_arguments(dir / "blocked"), true));
  EXPECT_TRUE(started[0].arguments.back().ends_with("' -Verb RunAs"));
  // No known launcher folder: no /D= and elevation, as the write test of nothing fails.
  fs::remove_all(saved().parent_path());
  // The executable path is set to an error, which makes the launcher folder unknown.
  context.executable = fail("desconocido");
  ASSERT_TRUE(install(server.url("/setup.exe"), "setup.exe", digest, body.size()));
  EXPECT_EQ(started[1].arguments.back(), update::powershell_command_text(saved(), "/S /UPDATE /R", true));
}

// Waits for the recorder program's JSON list.
Json recorded_arguments(const fs::path& file) {
  // It polls every 50 ms, up to 600 times, so it waits about 30 s at most. Parsing uses the
  // non-throwing form, so a missing or bad file yields a discarded value rather than an exception.
  for (int i = 0; i < 600 && !fs::exists(file); ++i) std::this_thread::sleep_for(50ms);
  return Json::parse(testing::read_text(file), nullptr, false);
}

TEST_F(UpdateFixture, QuotedFolderReachesTheStartedProgramIntact) {
  const fs::path app_dir = dir / "Iron'vale Launcher";
  fs::create_directories(app_dir);
  context.executable = app_dir / "ironvale-launcher.exe";
  const fs::path record = dir / "args.json";
  // The test program itself; its main handles --record-args by writing the remaining arguments to
  // a file.
  const fs::path self = platform::system_context().executable.value();
  // In place of PowerShell (or the installer) this test program starts, with the same arguments.
  starter = [&](const ProcessRequest& r) {
    started.push_back(r);
    ProcessRequest stand_in = r;
    stand_in.program = self;
    stand_in.elevated = false;
    // The recorder's own arguments go first. Its list is then the PowerShell request's five
    // arguments: -NoProfile, -ExecutionPolicy, Bypass, -Command and the command text.
    stand_in.arguments.insert(stand_in.arguments.begin(), {"--record-args", path_to_utf8(record)});
    return platform::start_process(stand_in);
  };
  ASSERT_TRUE(install(server.url("/setup.exe"), "setup.exe", digest, body.size()));
  ASSERT_EQ(started.size(), 1u);
  const Json args = recorded_arguments(record);
  ASSERT_TRUE(args.is_array());
  // Five entries means the quoted folder stayed within the single -Command argument instead of
  // being split.
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[3], "-Command");
  const std::string text = update::powershell_command_text(saved(), update::installer_arguments(app_dir), false);
  // The folder's apostrophe must appear doubled inside the PowerShell single-quoted string.
  EXPECT_NE(text.find("Iron''vale Launcher'"), std::string::npos) << text;
  EXPECT_EQ(args[4], text);
}

TEST_F(UpdateFixture, EachInstallerLandsInAFreshUnguessableFolder) {
  // Something planted ahead at the obvious place is neither used nor touched.
  testing::write_text(context.temp_dir / "setup.exe", "plantado");
  ASSERT_TRUE(install(server.url("/setup.exe"), "setup.exe", digest, body.size()));
  const fs::path first = saved();
  EXPECT_EQ(testing::read_text(context.temp_dir / "setup.exe"), "plantado");
  EXPECT_EQ(testing::read_text(first), body);
  // The saved installer sits exactly one folder below the temporary folder.
  EXPECT_EQ(first.parent_path().parent_path(), context.temp_dir);
  EXPECT_EQ(started[0].arguments.back(), update::powershell_command_text(first, update::installer_arguments(
                                                                                    context.executable->parent_path()),
                                                                        false));
  // The first folder is moved out so that saved() sees only the second one afterwards.
  fs::rename(first.parent_path(), dir / "apartado");
  ASSERT_TRUE(install(server.url("/setup.exe"), "setup.exe", digest, body.size()));
  const fs::path second = saved();
  // Two installs must not reuse a folder name.
  EXPECT_NE(second.parent_path().filename(), first.parent_path().filename());
  // 64 random bits in the name.
  EXPECT_EQ(path_to_utf8(second.parent_path().filename()).size(), std::string("ironvale-update-").size() + 16);
}

TEST_F(UpdateFixture, ServerThatStopsSendingEndsTheUpdate) {
  // The handler stops sending after 100000 of the 300000 bytes and holds the connection open.
  server.route("/stalls.exe", [this](const testing::HttpRequest& r, testing::Connection& c) {
    testing::ServeOptions o;
    o.stall_after = 100'000;
    testing::serve_file(r, c, body, o);
  });
  update::UpdateEnvironment env{context, factory, starter, exit_process, style};
  // The limit is shortened from the default so that the stall ends the download quickly.
  env.no_data_limit = 700ms;
  const auto started_at = std::chrono::steady_clock::now();
  auto r = update::install_launcher_update(env, {server.url("/stalls.exe"), "setup.exe", digest, body.size()});
  ASSERT_FALSE(r);
  // The test expects a 700 ms limit to be reported as 1 s.
  EXPECT_EQ(r.error(), "El servidor dejo de enviar datos durante 1 s.");
  EXPECT_LT(std::chrono::steady_clock::now() - started_at, 20s);
  // The partial download must leave nothing behind.
  EXPECT_TRUE(fs::is_empty(context.temp_dir));
  const update::UpdateEnvironment defaults{context, factory, starter, exit_process};
  // Without an explicit value, the limit is 60 s.
  EXPECT_EQ(defaults.no_data_limit, 60s);
}

TEST(UpdateRules, TypographicSingleQuotesAreDoubledToo) {
  // U+2018..U+201B close a PowerShell single-quoted string just like '.
  const struct {
    std::string folder, quoted;
  } cases[] = {
      {R"(C:\\Juegos\\Iron\u2019vale)", R"(C:\\Juegos\\Iron\u2019\u2019vale)"},
      {R"(C:\\\u2018a\u2019\u201A\u201B')", R"(C:\\\u2018\u2018a\u2019\u2019\u201A\u201A\u201B\u201B'')"},
      {R"(C:\\Juegos\\\u201Cdoble\u201D)", R"(C:\\Juegos\\\u201Cdoble\u201D)"},  // double quotes are not PowerShell's single ones
      {R"(C:\\\u00F1and\u00FA)", R"(C:\\\u00F1and\u00FA)"},
  };
  for (const auto& c : cases) {
    const std::string folder = Json::parse("\"" + c.folder + "\"").get<std::string>();
    const std::string quoted = Json::parse("\"" + c.quoted + "\"").get<std::string>();
    // Only the single-quote forms are doubled; double quotes and other letters pass through
    // unchanged.
    EXPECT_EQ(update::powershell_command_text(path_from_utf8("C:\\T\\s.exe"), "/D=" + folder, false),
              "Start-Process -FilePath 'C:\\T\\s.exe' -ArgumentList '/D=" + quoted + "'")
        << c.folder;
  }
}

TEST_F(UpdateFixture, DirectStartRunsTheVerifiedFileItself) {
  // This runs only where the platform starts installers directly.
  if (platform::installer_start_style() != InstallerStart::direct) GTEST_SKIP() << "PowerShell starts installers here";
  const fs::path app_dir = dir / "Iron'vale Launcher";
  fs::create_directories(app_dir);
  context.executable = app_dir / "ironvale-launcher";
  const fs::path record = dir / "installer-args.txt";
  // The "installer" is a script: it records its arguments, one per line.
  body = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + path_to_utf8(record) + ".tmp'\nmv '" +
         path_to_utf8(record) + ".tmp' '" + path_to_utf8(record) + "'\n";
  // The digest must match the replaced body, which the route serves through the fixture.
  digest = platform::sha256_hex(body).value();
  style = InstallerStart::direct;
  // Real process start, so the downloaded script actually runs.
  starter = platform::start_process;
  ASSERT_TRUE(install(server.url("/setup.exe"), "setup.sh", digest, body.size()));
  // It waits up to 200 polls of 50 ms, about 10 s, for the script's record.
  for (int i = 0; i < 200 && !fs::exists(record); ++i) std::this_thread::sleep_for(50ms);
  // Each argument arrives intact on its own line, including /D= with the apostrophe in the folder.
  EXPECT_EQ(testing::read_text(record), "/S\n/UPDATE\n/R\n/D=" + path_to_utf8(app_dir) + "\n");
  EXPECT_EQ(exits, std::vector<int>{0});
}

TEST(UpdateCommand, RunsAsATaskThroughTheBridge) {
  testing::TempDir dir{"updcmd"};
  // The app gets its own context in a separate temporary folder instead of using the fixture.
  app::App app{testing::test_context(dir.path())};
  app::register_commands(app);
  int exits = 0;
  app.exit_process = [&](int) { ++exits; };
  // A start that would fail; reaching it would change the error the call returns.
  app.start_process = [](const ProcessRequest&) -> Status { return fail("no se puede iniciar"); };
  // The name a/b contains a separator, so the call must fail on the name before any download or
  // start.
  const Json args = {{"url", "http://127.0.0.1:1/x.exe"}, {"fileName", "a/b"}, {"sha256", kGood}, {"size", 0}};
  // The command goes through the bridge and comes back with the update's own error message.
  EXPECT_EQ(app.bridge.call_and_wait("install_launcher_update", args).error(), "Nombre de update invalido.");
  // A failed update must not end the launcher.
  EXPECT_EQ(exits, 0);
}

}  // namespace
}  // namespace ironvale
