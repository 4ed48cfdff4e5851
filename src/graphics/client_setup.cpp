/*
 * Prepares a managed client folder before launch by editing files that only the launcher owns. It
 * places or withdraws the DXVK layer (d3d9.dll and dxvk.conf, plus x64 copies), rewrites
 * WTF/Config.wtf and sets single WTF lines. The layer steps take the Vulkan switch and thread
 * settings from the stored launcher config and the driver verdict from probe_vulkan_driver. The
 * WTF steps go through read_wtf_file and write_wtf_file, or through write_file_atomic when the
 * whole file is replaced. Every step reports through diagnose.
 */
#include "graphics/client_setup.h"

#include <vector>

#include "common/text.h"
#include "graphics/vulkan.h"
#include "graphics/wtf.h"
#include "platform/files.h"

namespace ironvale::graphics {

namespace {

// The error code is dropped, so an x64 that cannot be examined counts as no link.
bool x64_is_link(const fs::path& client) {
  std::error_code ec;
  return platform::examine_entry(client / "x64", ec).kind == platform::EntryKind::link;
}

// The layer's files in a client, in the order they are removed. An x64 that is a link leads
// out of the client: nothing is deleted through it.
std::vector<fs::path> layer_files(const fs::path& client) {
  std::vector<fs::path> files{client / "d3d9.dll", client / "dxvk.conf"};
  if (!x64_is_link(client)) {
    files.push_back(client / "x64" / "d3d9.dll");
    files.push_back(client / "x64" / "dxvk.conf");
  }
  return files;
}

// Counts any kind that examine_entry reports other than none, links included, so a link named like
// a layer file is still removed.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return platform::examine_entry(path, ec).kind != platform::EntryKind::none;
}

// Removes x64 when it is a real, empty folder; a link standing there is left alone.
void remove_empty_x64(const fs::path& client) {
  std::error_code ec;
  const fs::path x64 = client / "x64";
  if (platform::examine_entry(x64, ec).kind == platform::EntryKind::directory) platform::remove_empty_directory(x64);
}

// Copies through a temporary sibling: a crash or a full disk mid-copy must never leave a
// truncated d3d9.dll, which would make the client die at start.
Status copy_file_atomic(const fs::path& from, const fs::path& to) {
  // The source DLL is read whole into memory through the same reader used for WTF files. The copy
  // is then written in a single atomic write, not streamed.
  auto bytes = read_wtf_file(from);
  if (!bytes) return fail(bytes.error());
  return platform::write_file_atomic(to, *bytes, platform::AtLink::replace_the_link);
}

bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

Status deploy_dxvk(const GraphicsServices& services, const settings::LauncherConfig& config, const fs::path& client,
                   const VulkanSupport& support) {
  auto runtime = vulkan_runtime_dir(services);
  if (!runtime) return fail(runtime.error());
  // The driver verdict picks the build. When dxvkVersion equals kDxvkCompat, d3d9_v11.dll and
  // d3d9_v11_x64.dll are used, otherwise d3d9.dll and d3d9_x64.dll.
  const bool compat = support.dxvkVersion == kDxvkCompat;
  const std::string source32 = compat ? "d3d9_v11.dll" : "d3d9.dll";
  const fs::path src32 = *runtime / source32;
  const fs::path src64 = *runtime / (compat ? "d3d9_v11_x64.dll" : "d3d9_x64.dll");
  // Only the 32-bit source is required. A missing 64-bit source just skips the x64 copies.
  if (!regular_file(src32))
    return fail("Vulkan esta activado pero falta el binario " + source32 +
                " (DXVK) en la carpeta del launcher (carpeta \"vulkan\"). Descargalo o reinstala el launcher.");
  // Any .disabled copies of the layer files are removed before the new layer is written.
  for (const char* leftover : {"d3d9.dll.disabled", "dxvk.conf.disabled"})
    if (entry_exists(client / leftover)) platform::remove_entry(client / leftover);

  // The 32-bit DLL is written first. If the x64 step fails later, this copy stays in place.
  if (auto ok = copy_file_atomic(src32, client / "d3d9.dll"); !ok)
    return fail("No se pudo copiar d3d9.dll (32-bit) al cliente: " + ok.error());
  const bool has64 = regular_file(src64);
  if (has64) {
    // A DLL written through a link would land outside the managed client, wherever it points.
    if (x64_is_link(client)) return fail("No se pudo crear x64/ en el cliente: x64 es un enlace a otra carpeta.");
    std::error_code ec;
    fs::create_directories(client / "x64", ec);
    if (ec) return fail("No se pudo crear x64/ en el cliente: " + platform::error_text(ec));
    if (auto ok = copy_file_atomic(src64, client / "x64" / "d3d9.dll"); !ok)
      return fail("No se pudo copiar d3d9.dll (64-bit) al cliente: " + ok.error());
  }
  // The conf text is built once, so the client folder and x64 get the same settings.
  const std::string conf = build_dxvk_conf(config.vulkanHideIntegratedGraphics, config.vulkanNumCompilerThreads,
                                           config.vulkanNumAsyncThreads);
  if (auto ok = platform::write_file_atomic(client / "dxvk.conf", conf, platform::AtLink::replace_the_link); !ok)
    return fail("No se pudo escribir dxvk.conf en el cliente: " + ok.error());
  if (has64) {
    if (auto ok = platform::write_file_atomic(client / "x64" / "dxvk.conf", conf, platform::AtLink::replace_the_link); !ok)
      return fail("No se pudo escribir x64/dxvk.conf en el cliente: " + ok.error());
  }
  diagnose(services, "[vulkan] DXVK aplicado al cliente " + path_to_utf8(client));
  return {};
}

}  // namespace

Status sync_dxvk_to_client(const GraphicsServices& services, const fs::path& client) {
  const settings::LauncherConfig config = services.config.load_config();
  // With Vulkan off, only entries that exist are removed. The "retirado" line is logged only when
  // something was actually there, so repeated launches stay quiet.
  if (!config.vulkanEnabled) {
    bool any = false;
    for (const auto& file : layer_files(client)) {
      if (!entry_exists(file)) continue;
      any = true;
      platform::remove_entry(file);
    }
    remove_empty_x64(client);
    if (any) diagnose(services, "[vulkan] DXVK retirado del cliente " + path_to_utf8(client));
    return {};
  }
  const VulkanSupport support = probe_vulkan_driver(services);
  // When the driver is not supported, the layer is removed without checking what exists and the
  // game runs on native D3D9. This path returns success, not an error.
  if (!support.supported) {
    for (const auto& file : layer_files(client)) platform::remove_entry(file);
    diagnose(services, "[vulkan] No soportado; DXVK retirado, se usara D3D9 nativo.");
    return {};
  }
  return deploy_dxvk(services, config, client, support);
}

// Every step here ignores failure. The layer removal, the Config.wtf rewrite and the config update
// each run no matter what the one before it did.
void disable_vulkan_for_client(const GraphicsServices& services, const fs::path& client) {
  for (const auto& file : layer_files(client)) platform::remove_entry(file);
  remove_empty_x64(client);

  std::string host;
  // The realm host is kept from the old Config.wtf only if it is valid UTF-8 with no control
  // characters. Otherwise host stays empty and write_clean_config_wtf falls back to its own
  // choice.
  if (auto text = read_wtf_file(client / "WTF" / "Config.wtf")) {
    // A host the clean file could not carry safely is no host at all.
    if (auto found = find_realmlist_host(*text); found && is_valid_utf8(*found) && !has_control_characters(*found))
      host = *found;
  }
  (void)write_clean_config_wtf(client, host);

  (void)services.config.update([](settings::LauncherConfig& config) -> Status {
    config.vulkanEnabled = false;
    return {};
  });
  diagnose(services, "[vulkan] Vulkan desactivado en el config tras el fallback.");
}

// The lines of all tables for the game are gathered before the file is touched, so a bad table
// fails with nothing written. The whole list is then merged into the text in one pass.
Status apply_performance_profile(const GraphicsServices& services, const fs::path& client, std::string_view game) {
  const fs::path target = client / "WTF" / "Config.wtf";
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto table : profile_tables(game)) {
    auto more = profile_lines(table);
    if (!more) return fail(more.error());
    lines.insert(lines.end(), std::make_move_iterator(more->begin()), std::make_move_iterator(more->end()));
  }
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(platform::error_text(ec));
  auto text = read_wtf_file(target);
  if (!text) return fail(text.error());
  if (auto ok = write_wtf_file(target, upsert_set_lines(*text, lines)); !ok) return ok;
  diagnose(services, "[perf] Config.wtf optimizado para " + std::string(game) + " en " + path_to_utf8(target));
  return {};
}

namespace {
// The line is built by the caller, so a value refused by make_set_line returns its error before
// any folder is created or any file is read.
Status upsert_in_file(const fs::path& path, std::string_view key, const Result<std::string>& line) {
  if (!line) return fail(line.error());
  std::error_code ec;
  // A bare file name has no parent to create. The error code is only set when create_directories
  // actually ran.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(platform::error_text(ec));
  auto text = read_wtf_file(path);
  if (!text) return fail(text.error());
  return write_wtf_file(path, upsert_set_line(*text, key, *line));
}
}  // namespace

// The final false passes the host unescaped. set_config_wtf_value passes true, which trims and
// escapes the value.
Status set_realmlist_in_file(const fs::path& path, std::string_view host) {
  return upsert_in_file(path, "realmlist", make_set_line("realmlist", host, false));
}

Status set_config_wtf_value(const fs::path& path, std::string_view key, std::string_view value) {
  return upsert_in_file(path, key, make_set_line(key, value, true));
}

Status write_clean_config_wtf(const fs::path& client, std::string_view host) {
  auto realmlist = make_set_line("realmlist", clean_realmlist_host(host), false);
  if (!realmlist) return fail(realmlist.error());
  const fs::path wtf = client / "WTF";
  std::error_code ec;
  fs::create_directories(wtf, ec);
  if (ec) return fail(platform::error_text(ec));
  // The realmlist line has no line feed of its own. The literal adds one between it and the locale
  // line, and a final one after the locale.
  return platform::write_file_atomic(wtf / "Config.wtf", *realmlist + "\nSET locale \"esES\"\n", platform::AtLink::replace_the_link);
}

}  // namespace ironvale::graphics
