// The command table as the page and the native side must both see it: names, argument keys in
// order, their types and where each command runs. The page's wrappers are read from their
// source, so a change on either side that the other does not share fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/app.h"
#include "support/temp_dir.h"

#ifndef IRONVALE_SOURCE_DIR
#error "IRONVALE_SOURCE_DIR must name the repository root"
#endif

namespace ironvale {
namespace {

using shell::ArgType;
using shell::Mode;

// One expected command: its name, its argument keys in bridge order with their types, and whether
// it runs on main or as a task.
struct Row {
  std::string name;
  std::vector<std::pair<std::string, ArgType>> args;
  Mode mode;
};

// A function-local static, built once on first use; the last assertion of the first test pins its
// size at 31 rows.
const std::vector<Row>& table() {
  static const std::vector<Row> rows = {
      {"http_get_json", {{"url", ArgType::text}}, Mode::task},
      {"open_url", {{"url", ArgType::text}}, Mode::main},
      {"select_folder", {{"title", ArgType::text}}, Mode::main},
      {"get_launcher_dir", {}, Mode::main},
      {"migrate_legacy_cata_client", {}, Mode::main},
      {"get_client_install_state", {{"game", ArgType::text}}, Mode::task},
      {"get_client_repair_state", {{"game", ArgType::text}}, Mode::task},
      {"uninstall_game_client", {{"game", ArgType::text}}, Mode::task},
      {"get_optional_package_state",
       {{"game", ArgType::text}, {"detectionPaths", ArgType::text_list}, {"installMarker", ArgType::nullable_text}},
       Mode::main},
      {"prepare_optional_package_install",
       {{"game", ArgType::text}, {"targetDir", ArgType::nullable_text}, {"cleanupPaths", ArgType::text_list}},
       Mode::main},
      {"get_autologin_state", {{"game", ArgType::text}}, Mode::main},
      {"clear_autologin_credentials", {{"game", ArgType::text}}, Mode::main},
      {"get_config", {}, Mode::main},
      {"set_config_value", {{"key", ArgType::text}, {"value", ArgType::text}}, Mode::main},
      {"get_vulkan_config", {{"game", ArgType::text}}, Mode::main},
      {"set_vulkan_config", {{"game", ArgType::text}, {"config", ArgType::record}}, Mode::main},
      {"reset_vulkan_and_config", {{"game", ArgType::text}, {"gamePath", ArgType::text}}, Mode::main},
      {"apply_vulkan_changes", {{"game", ArgType::text}, {"gamePath", ArgType::text}}, Mode::main},
      {"apply_graphics_optimization", {{"game", ArgType::text}, {"gamePath", ArgType::text}}, Mode::main},
      {"restore_graphics_config",
       {{"game", ArgType::text}, {"gamePath", ArgType::text}, {"realmlistHost", ArgType::text}},
       Mode::main},
      {"check_vulkan_support", {}, Mode::main},
      {"get_vulkan_binary_state", {}, Mode::main},
      {"minimize_to_tray", {}, Mode::main},
      {"restore_from_tray", {}, Mode::main},
      {"hide_tray_status", {}, Mode::main},
      {"play_game",
       {{"game", ArgType::text},
        {"gamePath", ArgType::text},
        {"realmlistHost", ArgType::text},
        {"login", ArgType::nullable_record}},
       Mode::task},
      {"install_launcher_update",
       {{"url", ArgType::text}, {"fileName", ArgType::text}, {"sha256", ArgType::text}, {"size", ArgType::u64}},
       Mode::task},
      {"start_download", {{"targetDir", ArgType::text}, {"files", ArgType::record}}, Mode::main},
      {"pause_download", {}, Mode::main},
      {"resume_download", {}, Mode::main},
      {"cancel_download", {}, Mode::main},
  };
  return rows;
}

// Commands whose subsystem has not landed in this tree yet. Each must really be absent, so a
// command that lands forces its name out of this list and its row under the checks below.
const std::set<std::string> not_built_yet = {};

// Gives readable names only so describe() can compare argument lists as text and print mismatches
// plainly; an unlisted enumerator gives "?".
const char* type_name(ArgType type) {
  switch (type) {
    case ArgType::text: return "text";
    case ArgType::u64: return "u64";
    case ArgType::text_list: return "text list";
    case ArgType::nullable_text: return "text or null";
    case ArgType::record: return "record";
    case ArgType::nullable_record: return "record or null";
  }
  return "?";
}

// Example: {game: text, files: record} becomes "(game: text, files: record)", and an empty list
// becomes "()".
std::string describe(const std::vector<std::pair<std::string, ArgType>>& args) {
  std::string out;
  for (const auto& [key, type] : args) out += (out.empty() ? "" : ", ") + key + ": " + type_name(type);
  return "(" + out + ")";
}

// A wrapper parameter's TypeScript type as the bridge reads it: records are the page's own
// types (capitalised names), lists of records included.
std::optional<ArgType> arg_type_of(std::string ts) {
  // Trims first because the parameter pattern captures everything up to the next comma, including
  // trailing spaces and line breaks.
  ts = std::regex_replace(ts, std::regex(R"(^\s+|\s+$)"), "");
  if (ts == "string") return ArgType::text;
  // number always reads as u64; the reader has no other numeric type.
  if (ts == "number") return ArgType::u64;
  if (ts == "string[]") return ArgType::text_list;
  if (ts == "string | null") return ArgType::nullable_text;
  // A capitalised identifier, with or without [], counts as a record, so DownloadFile[] is a
  // record rather than a list; the nullable form allows no [].
  static const std::regex record(R"([A-Z]\w*(\[\])?)");
  static const std::regex nullable_record(R"([A-Z]\w* \| null)");
  if (std::regex_match(ts, record)) return ArgType::record;
  if (std::regex_match(ts, nullable_record)) return ArgType::nullable_record;
  return std::nullopt;
}

struct PageWrapper {
  std::vector<std::pair<std::string, ArgType>> args;
  std::string problem;  // why the wrapper cannot be read as a row, if it cannot
};

// Every `name: (params) => invoke<T>('command', { keys })` of the page's command wrappers.
std::map<std::string, PageWrapper> page_wrappers(const std::string& source) {
  // The groups capture the property name, the parameter list, the quoted command and the key
  // object's body. Because they exclude ')', '>' and '}', a wrapper whose parameters, result type
  // or keys contain those characters is not matched at all.
  static const std::regex wrapper(
      R"((\w+):\s*\(([^)]*)\)\s*=>\s*invoke<[^>]*>\(\s*'(\w+)'\s*,\s*\{([^}]*)\}\s*\))");
  std::map<std::string, PageWrapper> out;
  for (std::sregex_iterator it(source.begin(), source.end(), wrapper), end; it != end; ++it) {
    const std::string params = (*it)[2].str(), command = (*it)[3].str(), keys_text = (*it)[4].str();
    // Entries are keyed by command name, not wrapper name, so a second wrapper for the same
    // command adds to the same args and problem.
    PageWrapper& w = out[command];
    std::map<std::string, std::string> param_types;
    static const std::regex param(R"((\w+)\s*:\s*([^,]+))");
    for (std::sregex_iterator p(params.begin(), params.end(), param); p != end; ++p)
      param_types[(*p)[1].str()] = (*p)[2].str();
    static const std::regex key(R"(\w+)");
    // Every word in the key object counts as a key. In a key: value pair such as "extra: 1" both
    // extra and 1 are read, and neither is a typed parameter.
    for (std::sregex_iterator k(keys_text.begin(), keys_text.end(), key); k != end; ++k) {
      const std::string name = (*k)[0].str();
      // Only shorthand keys ({ game, gamePath }) carry their parameter's type.
      const auto type = param_types.contains(name) ? arg_type_of(param_types[name]) : std::nullopt;
      if (!type) {
        w.problem += "key " + name + " is not a typed parameter; ";
        continue;
      }
      w.args.emplace_back(name, *type);
    }
    // Catches declared parameters that the keys never send, as with cmd_d, where other is declared
    // but only game is passed.
    if (param_types.size() != w.args.size()) w.problem += "parameters and keys differ; ";
  }
  return out;
}

std::string read_page_commands() {
  // A missing or unreadable file yields an empty text, which the first test's check for an empty
  // map stops at once.
  std::ifstream in(std::string(IRONVALE_SOURCE_DIR) + "/ui/src/native/commands.ts", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Checks both directions. Every table row must be registered with the same arguments and mode and
// have a matching page wrapper, and every registered command and page wrapper must appear in the
// table.
TEST(CommandTable, TheNativeTableIsTheOneThePageCalls) {
  testing::TempDir dir{"table"};
  app::App app{testing::test_context(dir.path())};
  app::register_commands(app);

  const auto page = page_wrappers(read_page_commands());
  ASSERT_FALSE(page.empty()) << "the page's wrappers could not be read";

  std::set<std::string> expected;
  for (const auto& row : table()) {
    expected.insert(row.name);
    const shell::Command* native = app.bridge.find(row.name);
    // A listed command must not be registered, so a command that gets registered must leave the
    // set and face the row checks.
    if (not_built_yet.contains(row.name)) {
      EXPECT_EQ(native, nullptr) << row.name << " is registered now: take it out of not_built_yet";
    } else if (native == nullptr) {
      ADD_FAILURE() << row.name << " is not registered";
    } else {
      std::vector<std::pair<std::string, ArgType>> args;
      // The native specs are rebuilt as key/type pairs so both lists are compared through the same
      // describe text.
      for (const auto& spec : native->args) args.emplace_back(spec.key, spec.type);
      EXPECT_EQ(describe(args), describe(row.args)) << row.name;
      EXPECT_EQ(native->mode, row.mode) << row.name << (row.mode == Mode::task ? " runs as a task" : " runs on main");
    }
    // select_folder is the one command the page never calls.
    const auto wrapper = page.find(row.name);
    // The continue skips the wrapper checks below, which would otherwise report the missing
    // wrapper as a failure.
    if (row.name == "select_folder") {
      EXPECT_EQ(wrapper, page.end()) << "the page calls select_folder";
      continue;
    }
    if (wrapper == page.end()) {
      ADD_FAILURE() << "the page has no wrapper for " << row.name;
      continue;
    }
    EXPECT_EQ(wrapper->second.problem, "") << row.name;
    EXPECT_EQ(describe(wrapper->second.args), describe(row.args)) << "page wrapper of " << row.name;
  }
  // These two loops catch commands that are registered or called by the page but have no row in
  // the table.
  for (const auto& name : app.bridge.names()) EXPECT_TRUE(expected.contains(name)) << name << " is not in the table";
  for (const auto& [name, wrapper] : page) EXPECT_TRUE(expected.contains(name)) << "page calls " << name;
  // Pinning the count makes a deleted row fail even when its command and wrapper are removed
  // together.
  EXPECT_EQ(table().size(), 31u);
}

TEST(CommandTable, ThePageWrappersAreReadAsWritten) {
  // The reader itself: a drift it cannot see would make the check above pass vacuously.
  const auto page = page_wrappers(R"(
    a: (game: string, paths: string[], marker: string | null) => invoke<X>('cmd_a', { game, paths, marker }),
    b: () => invoke<null>('cmd_b', {}),
    c: (login: GameLoginRequest | null, files: DownloadFile[], size: number) =>
      invoke<null>('cmd_c', { login, files, size }),
    d: (game: string, other: string) => invoke<null>('cmd_d', { game }),
    e: (game: string) => invoke<null>('cmd_e', { game, extra: 1 }),
  )");
  // Five wrappers are expected, cmd_c among them even though it spans two lines, because the
  // pattern's whitespace classes match line breaks.
  ASSERT_EQ(page.size(), 5u);
  EXPECT_EQ(describe(page.at("cmd_a").args), "(game: text, paths: text list, marker: text or null)");
  EXPECT_EQ(describe(page.at("cmd_b").args), "()");
  // DownloadFile[] reads as a record and number as u64.
  EXPECT_EQ(describe(page.at("cmd_c").args), "(login: record or null, files: record, size: u64)");
  EXPECT_EQ(page.at("cmd_a").problem, "");
  // cmd_d declares other without sending it, and cmd_e sends extra, which is not a parameter; each
  // must record a problem.
  EXPECT_NE(page.at("cmd_d").problem, "");
  EXPECT_NE(page.at("cmd_e").problem, "");
}

}  // namespace
}  // namespace ironvale
