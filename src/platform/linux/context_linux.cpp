/*
 * Builds the launcher's Context from the running process: its executable from /proc/self/exe,
 * configuration and data folders from the XDG variables or HOME, a temporary folder, a fixed
 * fallback folder and a copy of the environment.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/text.h"
#include "platform/context.h"
#include "common/path_rules.h"

extern char** environ;

namespace ironvale::platform {

namespace {
// Returns the variable's value when it is absolute, else HOME joined with the fallback, else
// nullopt when HOME is unset or relative.
std::optional<fs::path> xdg_dir(const char* variable, const char* fallback_below_home) {
  // XDG says relative values are invalid and must be ignored.
  if (const char* v = std::getenv(variable); v && v[0] == '/') return path_from_utf8(v);
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return path_from_utf8(home) / fallback_below_home;
  return std::nullopt;
}
}  // namespace

Context system_context() {
  Context ctx;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) ctx.executable = fail(ec.message());
  else ctx.executable = exe;
  ctx.roaming_appdata = xdg_dir("XDG_CONFIG_HOME", ".config");
  ctx.local_appdata = xdg_dir("XDG_DATA_HOME", ".local/share");
  ctx.temp_dir = fs::temp_directory_path(ec);
  if (ec) ctx.temp_dir = "/tmp";
  ctx.fixed_fallback = "/opt/Ironvale Launcher";
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    // Entries without '=' are skipped; the name ends at the first '=', so "A=b=c" gives the name A
    // and the value "b=c".
    if (eq != std::string_view::npos) ctx.environment.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return ctx;
}

bool is_absolute_path_text(std::string_view text) { return is_posix_absolute_path(text); }

}  // namespace ironvale::platform
