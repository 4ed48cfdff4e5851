/*
 * Reads and writes the player's config.json through one table of field descriptors. config_to_json
 * walks the table to emit one key per entry, and config_from_json walks it to fill a default
 * LauncherConfig with strict type checks. ConfigStore wraps every load, save and update in a
 * recursive in-process mutex plus a lock file beside config.json. load_locked turns any failure,
 * from an unresolvable folder to bad JSON, duplicate keys or a wrongly typed value, into a default
 * record, and it writes the record back after repairing either of two stored states.
 */
#include "settings/config.h"

#include <limits>
#include <set>
#include <system_error>

#include "common/text.h"
#include "platform/files.h"
#include "settings/paths.h"

namespace ironvale::settings {

namespace {

// Every member once: its key, and how to write and read it.
struct Field {
  const char* key;
  // A required key must be present and non-null: a null on a required text key reaches the setter
  // and fails as a wrong type.
  bool required;
  std::function<Json(const LauncherConfig&)> get;
  std::function<bool(LauncherConfig&, const Json&)> set;  // false: wrong type
};

// Member is a pointer to a LauncherConfig member chosen at compile time, so one template serves
// every string setting.
template <auto Member>
Field text_field(const char* key, bool required = false) {
  return {key, required, [](const LauncherConfig& c) { return Json(c.*Member); },
          [](LauncherConfig& c, const Json& v) {
            if (!v.is_string()) return false;
            c.*Member = v.get<std::string>();
            return true;
          }};
}

template <auto Member>
Field bool_field(const char* key) {
  return {key, false, [](const LauncherConfig& c) { return Json(c.*Member); },
          [](LauncherConfig& c, const Json& v) {
            if (!v.is_boolean()) return false;
            c.*Member = v.get<bool>();
            return true;
          }};
}

template <auto Member>
Field u32_field(const char* key) {
  return {key, false, [](const LauncherConfig& c) { return Json(c.*Member); },
          [](LauncherConfig& c, const Json& v) {
            // Accepts unsigned numbers and signed numbers at zero or above: 7 passes, while -1 and
            // 2.5 fail.
            if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0)) return false;
            const auto n = v.get<std::uint64_t>();
            // Values past the 32-bit range fail instead of wrapping: 4294967296 is refused and
            // 4294967295 is kept.
            if (n > std::numeric_limits<std::uint32_t>::max()) return false;
            c.*Member = static_cast<std::uint32_t>(n);
            return true;
          }};
}

template <auto Member>
Field bytes_field(const char* key) {
  return {key, false,
          [](const LauncherConfig& c) {
            Json arr = Json::array();
            for (auto b : c.*Member) arr.push_back(b);
            return arr;
          },
          [](LauncherConfig& c, const Json& v) {
            if (!v.is_array()) return false;
            std::vector<std::uint8_t> bytes;
            bytes.reserve(v.size());
            for (const auto& item : v) {
              // Each element must be a whole number from 0 to 255: 256, -1 and 1.0 all fail.
              if (!item.is_number_integer()) return false;
              if (item.is_number_unsigned() ? item.get<std::uint64_t>() > 255
                                            : (item.get<std::int64_t>() < 0 || item.get<std::int64_t>() > 255))
                return false;
              bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
            }
            c.*Member = std::move(bytes);
            return true;
          }};
}

// Built once, on the first call. Its order is the order in which config_to_json sets keys and
// config_from_json checks them, so when several keys are bad, the error names the earliest entry.
const std::vector<Field>& fields() {
  static const std::vector<Field> all = {
      text_field<&LauncherConfig::apiBaseUrl>("apiBaseUrl", true),
      text_field<&LauncherConfig::gamePath>("gamePath", true),
      text_field<&LauncherConfig::downloadPath>("downloadPath", true),
      text_field<&LauncherConfig::gamePathPandaria>("gamePathPandaria"),
      text_field<&LauncherConfig::gamePathWotlk>("gamePathWotlk"),
      bool_field<&LauncherConfig::autologinEnabled>("autologinEnabled"),
      text_field<&LauncherConfig::autologinUsername>("autologinUsername"),
      bytes_field<&LauncherConfig::autologinPassword>("autologinPassword"),
      bool_field<&LauncherConfig::autologinPandariaEnabled>("autologinPandariaEnabled"),
      text_field<&LauncherConfig::autologinPandariaUsername>("autologinPandariaUsername"),
      bytes_field<&LauncherConfig::autologinPandariaPassword>("autologinPandariaPassword"),
      bool_field<&LauncherConfig::autologinWotlkEnabled>("autologinWotlkEnabled"),
      text_field<&LauncherConfig::autologinWotlkUsername>("autologinWotlkUsername"),
      bytes_field<&LauncherConfig::autologinWotlkPassword>("autologinWotlkPassword"),
      bool_field<&LauncherConfig::vulkanEnabled>("vulkanEnabled"),
      bool_field<&LauncherConfig::vulkanHideIntegratedGraphics>("vulkanHideIntegratedGraphics"),
      u32_field<&LauncherConfig::vulkanNumCompilerThreads>("vulkanNumCompilerThreads"),
      u32_field<&LauncherConfig::vulkanNumAsyncThreads>("vulkanNumAsyncThreads"),
      bool_field<&LauncherConfig::graphicsOptimizedCata>("graphicsOptimizedCata"),
      bool_field<&LauncherConfig::graphicsOptimizedPandaria>("graphicsOptimizedPandaria"),
      bool_field<&LauncherConfig::graphicsOptimizedWotlk>("graphicsOptimizedWotlk"),
      bool_field<&LauncherConfig::graphicsOptimized>("graphicsOptimized"),
  };
  return all;
}

// Parses the file's text, refusing duplicate top-level keys: two values for one setting
// leave no way to tell which the player meant.
Result<Json> parse_config_text(const std::string& text) {
  // Collects the top-level key names; the flag is read only after the whole text has been parsed.
  std::set<std::string> seen;
  bool duplicate = false;
  Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Depth 1 is the outer object, so repeated keys inside nested values are not flagged.
    if (depth == 1 && event == Json::parse_event_t::key) {
      if (!seen.insert(parsed.get<std::string>()).second) duplicate = true;
    }
    return true;
  };
  // Too deep counts as damaged: defaults, and the file stays as it is.
  Json value = parse_outside_json(text, watch);
  if (value.is_discarded()) return fail("not JSON");
  // Checked after the syntax test, so malformed text reports "not JSON" even when it also repeats
  // a key.
  if (duplicate) return fail("duplicate key");
  return value;
}

}  // namespace

Json config_to_json(const LauncherConfig& config) {
  Json out = Json::object();
  for (const auto& f : fields()) out[f.key] = f.get(config);
  return out;
}

// Starts from a default record, so absent optional keys keep their defaults and keys outside the
// table are ignored.
Result<LauncherConfig> config_from_json(const Json& value) {
  if (!value.is_object()) return fail("not an object");
  LauncherConfig config;
  for (const auto& f : fields()) {
    const auto it = value.find(f.key);
    // A null optional key counts as absent: "vulkanEnabled": null loads as false.
    if (it == value.end() || (it->is_null() && !f.required)) {
      if (f.required) return fail(std::string("missing ") + f.key);
      continue;
    }
    // The first ill-typed key fails the whole record, and no partial result is returned.
    if (!f.set(config, *it)) return fail(std::string("wrong type for ") + f.key);
  }
  return config;
}

Result<fs::path> ConfigStore::settings_dir() const {
  // Without a roaming AppData folder nothing can be stored. Loading then falls back to defaults,
  // saving fails, and no lock is taken.
  if (!context_.roaming_appdata) return fail("No se pudo resolver AppData");
  const fs::path dir = *context_.roaming_appdata / "Ironvale" / "NewLauncher";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(platform::error_text(ec));
  return dir;
}

Result<fs::path> ConfigStore::config_file_path() const {
  auto dir = settings_dir();
  if (!dir) return fail(dir.error());
  return *dir / "config.json";
}

std::optional<platform::FileLock> ConfigStore::lock_across_processes() const {
  // The launcher and ironvale-cmd may change settings at the same moment: every load-change-save
  // holds this lock, so no acknowledged change is overwritten by a record read before it. When
  // the lock file cannot be made, the file cannot be written either; loading goes on alone.
  const auto dir = settings_dir();
  if (!dir) return std::nullopt;
  auto lock = platform::FileLock::acquire(*dir / "config.json.lock");
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

LauncherConfig ConfigStore::load_config() {
  std::lock_guard lock(mutex_);
  // The named result holds the file lock until the function returns; an unnamed temporary would
  // release it at once.
  const auto held = lock_across_processes();
  return load_locked();
}

Status ConfigStore::save_config(const LauncherConfig& config) {
  std::lock_guard lock(mutex_);
  const auto held = lock_across_processes();
  return save_locked(config);
}

Status ConfigStore::update(const std::function<Status(LauncherConfig&)>& change) {
  std::lock_guard lock(mutex_);
  const auto held = lock_across_processes();
  // A missing or damaged file loads as defaults here, so the save below replaces it with defaults
  // plus the change.
  LauncherConfig config = load_locked();
  if (auto ok = change(config); !ok) return ok;
  return save_locked(config);
}

LauncherConfig ConfigStore::load_locked() {
  const auto path = config_file_path();
  // Each failing step returns a default record without keeping its reason.
  if (!path) return {};
  // Closed before any save below; opened with delete sharing all the same.
  const auto text = platform::read_file(*path);
  if (!text) return {};
  const auto parsed = parse_config_text(*text);
  if (!parsed) return {};
  auto config = config_from_json(*parsed);
  if (!config) return {};

  // Files from before the per-client flags carried one flag; it meant Cataclysm.
  if (config->graphicsOptimized && !config->graphicsOptimizedCata && !config->graphicsOptimizedPandaria &&
      !config->graphicsOptimizedWotlk) {
    // Example: graphicsOptimized true with all three per-client flags false becomes Cata true with
    // the old flag false, and is written back. A failed write is ignored, and the corrected record
    // is still returned.
    config->graphicsOptimizedCata = true;
    config->graphicsOptimized = false;
    (void)save_locked(*config);
  }
  // One folder cannot be two clients; the dedicated Pandaria/WotLK setting wins.
  if (!config->gamePath.empty()) {
    // Folders are compared by normalised key, so "C:\Games\MoP\" and "c:/games/mop" count as the
    // same folder.
    const auto key = normalize_path_key(path_from_utf8(config->gamePath));
    const auto same = [&](const std::string& other) {
      return !other.empty() && normalize_path_key(path_from_utf8(other)) == key;
    };
    if (same(config->gamePathPandaria) || same(config->gamePathWotlk)) {
      // Cleared in memory as well as saved, so callers never see the overlapping value, even when
      // the save fails.
      config->gamePath.clear();
      (void)save_locked(*config);
    }
  }
  return *config;
}

// The caller must already hold the mutex and, when one could be made, the file lock; this method
// takes neither.
Status ConfigStore::save_locked(const LauncherConfig& config) {
  const auto path = config_file_path();
  if (!path) return fail(path.error());
  return platform::write_file_atomic(*path, to_json_text(config_to_json(config), 2));
}

}  // namespace ironvale::settings
