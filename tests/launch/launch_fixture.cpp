#include "launch/launch_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/text.h"
#include "platform/files.h"

#ifndef IRONVALE_STANDIN
#error "IRONVALE_STANDIN must name the client stand-in's file"
#endif

namespace ironvale::testing {

namespace {

// On a non-Windows system, true when the shell finds no wine command; on Windows, always false.
bool linux_without_wine() {
#ifdef _WIN32
  return false;
#else
  return std::system("command -v wine >/dev/null 2>&1") != 0;
#endif
}

}  // namespace

// On non-Windows systems, starts from the system environment with no display variables, silences
// Wine's debug output and disables mscoree and mshtml. The prefix is IRONVALE_WINEPREFIX when set
// and non-empty; otherwise it is $TMPDIR, or /tmp, plus /ironvale-wine- and the user id, for
// example /tmp/ironvale-wine-1000.
void prepare_client_environment(platform::Context& context) {
#ifndef _WIN32
  context.environment = platform::system_context().environment;
  context.environment.erase("DISPLAY");
  context.environment.erase("WAYLAND_DISPLAY");
  context.environment["WINEDEBUG"] = "-all";
  context.environment["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
  const char* chosen = std::getenv("IRONVALE_WINEPREFIX");
  const char* tmp = std::getenv("TMPDIR");
  const std::string prefix = chosen && *chosen ? chosen
                                               : std::string(tmp && *tmp ? tmp : "/tmp") + "/ironvale-wine-" +
                                                     std::to_string(::getuid());
  context.environment["WINEPREFIX"] = prefix;
  // The prefix is made once, under the lock the Windows test runs use.
  static std::once_flag once;
  // Runs once per test program: a throwaway `cmd /c exit` through wine-run.sh makes the prefix. A
  // later call that computes a different prefix does not trigger another set-up.
  std::call_once(once, [&] {
    if (linux_without_wine()) return;
    const std::string command = "IRONVALE_WINEPREFIX='" + prefix + "' bash '" IRONVALE_SOURCE_DIR
                                "/scripts/wine-run.sh' cmd /c exit >/dev/null 2>&1";
    (void)std::system(command.c_str());
  });
#else
  (void)context;
#endif
}

// The Vulkan version is faked as 1.3.0 for every test. settings_dir is called for its side effect
// of creating the settings folder, where autologin.log is read from.
LaunchFixture::LaunchFixture() {
  prepare_client_environment(context);
  set_fake_vulkan_version(vk_version(1, 3, 0));
  // The log goes beside config.json only once the settings store has made that folder.
  (void)config.settings_dir();
}

LaunchFixture::~LaunchFixture() {
  for (auto& input : handed) input.process.release();
}

// Routes the services' diagnostic lines into lines, which has_line searches by prefix.
launch::LaunchServices LaunchFixture::launch_services() {
  launch::LaunchServices s{context, config, runtime, services()};
  s.diagnostic = [this](std::string_view line) { lines.emplace_back(line); };
  return s;
}

// Nothing waits and nothing starts: pauses and executables are only recorded, and start_client
// returns a default ClientProcess.
launch::PlayHooks LaunchFixture::fake_start_hooks() {
  launch::PlayHooks hooks;
  hooks.sleep = [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
  hooks.start_client = [this](const fs::path& exe, const fs::path&) -> Result<platform::ClientProcess> {
    started.push_back(exe);
    return platform::ClientProcess();
  };
  hooks.hand_over = [this](launch::AutologinInput input) { handed.push_back(std::move(input)); };
  return hooks;
}

// Unlike fake_start_hooks, start_client is left unset here; pauses are both recorded and really
// slept.
launch::PlayHooks LaunchFixture::real_start_hooks() {
  launch::PlayHooks hooks;
  hooks.sleep = [this](std::chrono::milliseconds pause) {
    pauses.push_back(pause);
    std::this_thread::sleep_for(pause);
  };
  hooks.hand_over = [this](launch::AutologinInput input) { handed.push_back(std::move(input)); };
  return hooks;
}

launch::PlayRequest LaunchFixture::request(const fs::path& folder, const std::string& game, const std::string& host) {
  return {game, path_to_utf8(folder), host, std::nullopt};
}

// settings_dir is not const, hence the const_cast. With no settings folder the text is empty.
std::string LaunchFixture::autologin_log_text() const {
  auto dir = const_cast<settings::ConfigStore&>(config).settings_dir();
  if (!dir) return {};
  return read_text(*dir / "autologin.log");
}

bool LaunchFixture::has_line(std::string_view prefix) const {
  for (const auto& line : lines)
    if (line.starts_with(prefix)) return true;
  return false;
}

bool install_standin(const fs::path& folder, const Json& settings) {
  if (linux_without_wine()) return false;
  fs::create_directories(folder);
  // The stand-in is built beside the test program.
  const fs::path bin = platform::system_context().executable.value().parent_path();
  fs::copy_file(bin / IRONVALE_STANDIN, folder / "Wow.exe", fs::copy_options::overwrite_existing);
  write_text(folder / "standin.json", to_json_text(settings));
  return true;
}

// Keeps only complete lines, so a last line without its newline is left for a later read. An empty
// name matches every event, and unparsable lines are dropped.
std::vector<Json> standin_events(const fs::path& folder, const std::string& name) {
  std::vector<Json> out;
  std::string text = read_text(folder / "standin-events.jsonl");
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) break;  // a line still being written
    Json event = Json::parse(text.substr(begin, end - begin), nullptr, false);
    if (!event.is_discarded() && (name.empty() || event.value("event", "") == name)) out.push_back(std::move(event));
    begin = end + 1;
  }
  return out;
}

// Polls every 50 ms. The count is checked before the deadline, so a record that is already
// complete returns true even with a zero limit.
bool wait_for_events(const fs::path& folder, const std::string& name, std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (standin_events(folder, name).size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

void stop_standin(const fs::path& folder) {
  const std::size_t running = standin_events(folder, "started").size() - standin_events(folder, "crashed").size();
  write_text(folder / "standin.quit", "");
  wait_for_events(folder, "exit", running, std::chrono::seconds(30));
  // The process itself goes a moment after its last line.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace ironvale::testing
