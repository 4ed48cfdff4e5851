/*
 * Carries out the launcher self-update: the URL, file name and digest are checked first, then the
 * installer is downloaded into memory capped at the announced size. Its exact size and SHA-256 are
 * compared before it is written into a newly created owner-only folder under the temporary folder.
 * The start request is then built either as a PowerShell Start-Process command, quoted so
 * typographic quotes cannot end its literals, or as the installer run directly. It asks for
 * elevation when the launcher folder is not writable, and the process is then asked to exit.
 */
#include "update/installer.h"

#include <cstdio>
#include <random>
#include <system_error>

#include "common/text.h"
#include "net/http_status.h"
#include "net/memory_get.h"
#include "net/url_policy.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "settings/paths.h"

namespace ironvale::update {

namespace {

// Shared by a download that passes the announced size and by a body whose final size differs from
// it.
constexpr std::string_view kSizeRejected = "Tamano de update invalido. Descarga rechazada.";

// Inside a single-quoted PowerShell string the typographic quotes U+2018-U+201B end the string
// just like ', so each of them is doubled as well.
std::string doubled_single_quotes(std::string_view text) {
  std::string out;
  // Walks byte by byte: a plain apostrophe is written twice. A three-byte UTF-8 typographic quote
  // is copied twice and its last two bytes are skipped, through i += 2 plus the loop's own
  // increment; for a’b the output is a’’b.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      out += "''";
      continue;
    }
    const std::string_view rest = text.substr(i);
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(rest[k]); };
    if (rest.size() >= 3 && byte(0) == 0xE2 && byte(1) == 0x80 && byte(2) >= 0x98 && byte(2) <= 0x9B) {
      out.append(rest.substr(0, 3));
      out.append(rest.substr(0, 3));
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// A new folder under the temporary folder whose name nobody can guess ahead, so nothing planted
// there in advance (a file, a link) can stand in for the verified installer.
Result<fs::path> fresh_private_folder(const fs::path& temp) {
  std::random_device random;
  // Up to 16 names are tried. A name that already exists moves on to the next try, while any other
  // creation error ends the search at once.
  for (int tries = 0; tries < 16; ++tries) {
    // Two draws are combined into one 64-bit value and printed as 16 hexadecimal digits in the
    // folder name.
    const std::uint64_t bits = (static_cast<std::uint64_t>(random()) << 32) ^ random();
    char name[40];
    std::snprintf(name, sizeof name, "ironvale-update-%016llx", static_cast<unsigned long long>(bits));
    const fs::path folder = temp / name;
    std::error_code ec;
    if (fs::create_directory(folder, ec)) {
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
      return folder;
    }
    if (ec && ec != std::errc::file_exists) return fail(platform::error_text(ec));
  }
  // Reached only when all 16 names already existed; it is reported as a file-exists error.
  return fail(platform::error_text(std::make_error_code(std::errc::file_exists)));
}

}  // namespace

// Rejects any slash, backslash, colon or '..' substring, so the name joined under the private
// folder stays one entry inside it; even a name like "..x.exe" is refused.
Status check_update_file_name(std::string_view name) {
  // ':' as well: on Windows "C:x" or "x:stream" would place the file outside the temporary
  // folder or in a hidden stream of another file.
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos ||
      name.find("..") != std::string_view::npos)
    return fail("Nombre de update invalido.");
  return {};
}

// Example: "  ABCD…" with surrounding spaces is trimmed and lower-cased, then must be exactly 64
// characters of 0-9a-f; 63 digits or a 'g' are refused.
Result<std::string> expected_digest(std::string_view text) {
  std::string digest = ascii_lower(trim(text));
  if (digest.size() != 64 || digest.find_first_not_of("0123456789abcdef") != std::string::npos)
    return fail("SHA256 de update invalido.");
  return digest;
}

// Strips any run of trailing slashes or backslashes; a path made only of separators yields an
// empty text.
std::string folder_without_trailing_separators(const fs::path& folder) {
  std::string text = path_to_utf8(folder);
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return text;
}

std::string installer_arguments(const std::optional<fs::path>& launcher_dir) {
  std::string args(kInstallerSwitches);
  if (launcher_dir) args += " /D=" + folder_without_trailing_separators(*launcher_dir);
  return args;
}

// The path and the whole argument text each sit inside one single-quoted PowerShell literal, so
// the doubled quotes are what keep either from ending early.
std::string powershell_command_text(const fs::path& installer, std::string_view arguments, bool elevate) {
  return "Start-Process -FilePath '" + doubled_single_quotes(path_to_utf8(installer)) + "' -ArgumentList '" +
         doubled_single_quotes(arguments) + "'" + (elevate ? " -Verb RunAs" : "");
}

platform::ProcessRequest installer_start_request(platform::InstallerStart style, const fs::path& installer,
                                                 const std::optional<fs::path>& launcher_dir, bool elevate) {
  if (style == platform::InstallerStart::powershell) {
    // PowerShell does the elevation itself (-Verb RunAs); it is started plainly, console shown.
    return {"powershell.exe",
            {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
             powershell_command_text(installer, installer_arguments(launcher_dir), elevate)},
            false};
  }
  // The direct form passes the same switches as kInstallerSwitches, but as separate arguments,
  // with /D= added only for a known launcher folder.
  std::vector<std::string> args = {"/S", "/UPDATE", "/R"};
  if (launcher_dir) args.push_back("/D=" + folder_without_trailing_separators(*launcher_dir));
  return {installer, std::move(args), elevate};
}

// Checks run before any download, and nothing is fetched unless the URL, name and digest all pass.
Status install_launcher_update(const UpdateEnvironment& env, const UpdateRequest& request) {
  if (auto ok = net::check_url_allowed(request.url); !ok) return ok;
  if (auto ok = check_update_file_name(request.file_name); !ok) return ok;
  auto digest = expected_digest(request.sha256);
  if (!digest) return fail(digest.error());

  // A separate client in its default configuration, not the page's shared one.
  auto client = env.make_http_client(platform::HttpClientOptions{});
  if (!client) return fail(client.error());
  net::MemoryGetLimits limits;
  limits.max_bytes = request.size;  // more than announced can never pass: stop before holding it
  limits.no_data = env.no_data_limit;
  auto download = net::get_into_memory(**client, request.url, limits);
  if (!download) {
    // A status failure is shown as HTTP plus the status text, an over-cap body with the size text,
    // and any other failure with its own text.
    switch (download.error().kind) {
      case net::MemoryGetFailure::Kind::status:
        return fail("HTTP " + net::http_status_text(download.error().status));
      case net::MemoryGetFailure::Kind::too_large:
        return fail(std::string(kSizeRejected));
      default:
        return fail(download.error().text);
    }
  }
  std::string& body = download->body;

  // A body shorter than announced stays under the cap, so the exact size is compared again before
  // hashing; announced 1000 and received 990 is rejected.
  if (body.size() != request.size) return fail(std::string(kSizeRejected));
  auto actual = platform::sha256_hex(body);
  if (!actual) return fail(actual.error());
  if (*actual != *digest) return fail("SHA256 de update no coincide. Descarga rechazada.");

  // Nothing reaches the disk until size and digest have both matched.
  auto folder = fresh_private_folder(env.context.temp_dir);
  if (!folder) return fail(folder.error());
  // The file name was already checked to hold no separator, colon or '..', so the target stays
  // inside the new folder.
  const fs::path target = *folder / path_from_utf8(request.file_name);
  if (auto ec = platform::write_file(target, body); ec) return fail(platform::error_text(ec));
  // Frees the downloaded bytes once they are on disk, before the installer is started.
  body = std::string();

  std::optional<fs::path> launcher_dir;
  if (auto dir = settings::resolve_launcher_dir(env.context)) launcher_dir = *dir;
  // Elevation is asked for when ensure_writable_dir yields no value. An unknown launcher folder is
  // checked as an empty path.
  const bool elevate = !settings::ensure_writable_dir(launcher_dir.value_or(fs::path())).has_value();

  // Only the direct style runs the file itself, so only it needs execute bits; the PowerShell
  // style starts the file through Start-Process.
  if (env.style == platform::InstallerStart::direct) {
    std::error_code ec;
    fs::permissions(target, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    if (ec) return fail(platform::error_text(ec));
  }
  if (auto ok = env.start_process(installer_start_request(env.style, target, launcher_dir, elevate)); !ok) return ok;
  // Exit code 0 hands over to the installer; the return below is reached only where exit_process
  // returns.
  env.exit_process(0);
  return {};
}

}  // namespace ironvale::update
