#include "update/installer.h"

#include <system_error>

#include "common/text.h"
#include "net/http_status.h"
#include "net/url_policy.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "settings/paths.h"

namespace ironvale::update {

namespace {

std::string doubled_single_quotes(std::string_view text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

}  // namespace

Status check_update_file_name(std::string_view name) {
  // ':' as well: on Windows "C:x" or "x:stream" would place the file outside the temporary
  // folder or in a hidden stream of another file.
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos ||
      name.find("..") != std::string_view::npos)
    return fail("Nombre de update invalido.");
  return {};
}

Result<std::string> expected_digest(std::string_view text) {
  std::string digest = ascii_lower(trim(text));
  if (digest.size() != 64 || digest.find_first_not_of("0123456789abcdef") != std::string::npos)
    return fail("SHA256 de update invalido.");
  return digest;
}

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
  std::vector<std::string> args = {"/S", "/UPDATE", "/R"};
  if (launcher_dir) args.push_back("/D=" + folder_without_trailing_separators(*launcher_dir));
  return {installer, std::move(args), elevate};
}

Status install_launcher_update(const UpdateEnvironment& env, const UpdateRequest& request) {
  if (auto ok = net::check_url_allowed(request.url); !ok) return ok;
  if (auto ok = check_update_file_name(request.file_name); !ok) return ok;
  auto digest = expected_digest(request.sha256);
  if (!digest) return fail(digest.error());
  const fs::path target = env.context.temp_dir / path_from_utf8(request.file_name);

  // A separate client in its default configuration, not the page's shared one.
  auto client = env.make_http_client(platform::HttpClientOptions{});
  if (!client) return fail(client.error());
  std::string body;
  bool too_long = false;
  std::optional<int> bad_status;
  platform::HttpSink sink;
  sink.on_head = [&](const platform::HttpResponseHead& head) {
    if (head.status < 200 || head.status > 299) {
      bad_status = head.status;
      return false;
    }
    // More than the announced size can never pass; stop before holding it all.
    if (head.content_length && *head.content_length > request.size) {
      too_long = true;
      return false;
    }
    if (head.content_length) body.reserve(*head.content_length);
    return true;
  };
  sink.on_chunk = [&](std::string_view chunk) {
    if (body.size() + chunk.size() > request.size) {
      too_long = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  auto answer = (*client)->get(request.url, {}, sink);
  if (bad_status) return fail("HTTP " + net::http_status_text(*bad_status));
  if (too_long) return fail("Tamano de update invalido. Descarga rechazada.");
  if (!answer) return fail(answer.error().text);
  if (answer->status < 200 || answer->status > 299) return fail("HTTP " + net::http_status_text(answer->status));

  if (body.size() != request.size) return fail("Tamano de update invalido. Descarga rechazada.");
  auto actual = platform::sha256_hex(body);
  if (!actual) return fail(actual.error());
  if (*actual != *digest) return fail("SHA256 de update no coincide. Descarga rechazada.");

  if (auto ec = platform::write_file(target, body); ec) return fail(platform::error_text(ec));
  body = std::string();

  std::optional<fs::path> launcher_dir;
  if (auto dir = settings::resolve_launcher_dir(env.context)) launcher_dir = *dir;
  const bool elevate = !settings::ensure_writable_dir(launcher_dir.value_or(fs::path())).has_value();

  if (env.style == platform::InstallerStart::direct) {
    std::error_code ec;
    fs::permissions(target, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    if (ec) return fail(platform::error_text(ec));
  }
  if (auto ok = env.start_process(installer_start_request(env.style, target, launcher_dir, elevate)); !ok) return ok;
  env.exit_process(0);
  return {};
}

}  // namespace ironvale::update
