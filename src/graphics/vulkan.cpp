/*
 * Turns the Vulkan loader's answer into a support verdict and a DXVK build choice. It also
 * converts the per-game Vulkan settings between the page's JSON and LauncherConfig fields, and
 * renders dxvk.conf. probe_vulkan_driver asks the configured or system loader and passes the
 * answer to decide_vulkan_support. The JSON readers accept an array or an object and return the
 * first error found. Vulkan settings are shared by all games, while the optimized flag is kept per
 * game through graphics_flag.
 */
#include "graphics/vulkan.h"

#include <iostream>
#include <limits>

#include "common/text.h"
#include "settings/paths.h"
#include "shell/bridge.h"

namespace ironvale::graphics {

void diagnose(const GraphicsServices& services, std::string_view text) {
  // One event, one line: a game id or folder from the page never breaks it in two.
  std::string line(text);
  // Example: a folder name containing "\n" is logged with "?" in its place.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  if (services.diagnostic) {
    services.diagnostic(line);
    return;
  }
  // The line feed is added to the string before writing, so the text and its terminator go out in
  // one insertion.
  std::string out = std::move(line);
  out.push_back('\n');
  std::cerr << out << std::flush;
}

// Vulkan's packed version: major in bits 22 and up, minor in 10 bits from bit 12, patch in the low
// 12 bits. 0x403000 gives "1.3.0" and 0x401000 gives "1.1.0".
std::string decode_vulkan_version(std::uint32_t v) {
  return std::to_string(v >> 22) + "." + std::to_string((v >> 12) & 0x3FF) + "." + std::to_string(v & 0xFFF);
}

VulkanSupport decide_vulkan_support(const platform::VulkanLoaderAnswer& answer) {
  VulkanSupport out;
  // Missing and unusable loaders return with supported false and no vulkanVersion or dxvkVersion.
  switch (answer.status) {
    case platform::VulkanLoaderStatus::missing: out.reason = kNoLoaderText; return out;
    case platform::VulkanLoaderStatus::unusable: out.reason = kNoVersionText; return out;
    case platform::VulkanLoaderStatus::ok: break;
  }
  const std::uint32_t v = answer.version;
  const std::string version = decode_vulkan_version(v);
  out.vulkanVersion = version;
  // Packed thresholds: 1.3.0 and above picks the modern build, below 1.1.0 is refused with the
  // version still reported, and anything between uses the compat build. Example: 0x402000 (1.2.0)
  // gets kDxvkCompat.
  if (v >= 0x403000) {
    out.supported = true;
    out.dxvkVersion = std::string(kDxvkModern);
    out.reason = "Driver Vulkan " + version + " detectado. Se usara DXVK 3.0.2 (rendimiento optimo).";
  } else if (v < 0x401000) {
    out.reason = "Tu GPU solo ofrece Vulkan " + version +
                 " y el minimo requerido es 1.1. Actualiza los drivers; si tu GPU no lo soporta, juega con Direct3D 9 "
                 "(Vulkan desactivado).";
  } else {
    out.supported = true;
    out.dxvkVersion = std::string(kDxvkCompat);
    out.reason = "Driver Vulkan " + version + " detectado. Se usara DXVK 1.10.3 (modo compatibilidad para GPUs antiguas).";
  }
  return out;
}

namespace {
std::optional<fs::path> loader_of(const GraphicsServices& services) {
  return services.vulkan_loader ? services.vulkan_loader() : platform::system_vulkan_loader(services.context);
}
}  // namespace

VulkanSupport probe_vulkan_driver(const GraphicsServices& services) {
  return decide_vulkan_support(platform::query_vulkan_loader(loader_of(services)));
}

Json vulkan_support_json(const VulkanSupport& support, const std::optional<std::string>& gpu_name) {
  Json out = Json::object();
  out["supported"] = support.supported;
  out["reason"] = support.reason;
  // Absent values become JSON null rather than missing keys, so the page always sees all five
  // keys.
  out["gpuName"] = gpu_name ? Json(*gpu_name) : Json(nullptr);
  out["vulkanVersion"] = support.vulkanVersion ? Json(*support.vulkanVersion) : Json(nullptr);
  out["dxvkVersion"] = support.dxvkVersion ? Json(*support.dxvkVersion) : Json(nullptr);
  return out;
}

namespace {

std::optional<std::string> read_bool(const Json& v, bool& out) {
  if (!v.is_boolean()) return shell::invalid_type_reason(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

std::optional<std::string> read_u32(const Json& v, std::uint32_t& out) {
  // Accepts unsigned numbers and non-negative signed ones. A negative integer gets "invalid
  // value", while floats, strings and other types get the type message.
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
    const auto n = v.get<std::uint64_t>();
    // Example: 4294967296 is one above the u32 maximum and is refused instead of being cut down.
    if (n > std::numeric_limits<std::uint32_t>::max())
      return "invalid value: " + shell::describe_json_value(v) + ", expected u32";
    out = static_cast<std::uint32_t>(n);
    return std::nullopt;
  }
  if (v.is_number_integer()) return "invalid value: " + shell::describe_json_value(v) + ", expected u32";
  return shell::invalid_type_reason(v, "u32");
}

}  // namespace

Result<VulkanConfig> vulkan_config_from_json(const Json& value) {
  VulkanConfig c;
  std::optional<std::string> error;
  if (value.is_array()) {
    const std::size_t n = value.size();
    // The array form is positional. The first three elements are required, and a missing fourth or
    // fifth keeps the VulkanConfig default.
    if (n < 3 || n > 5)
      return fail("invalid length " + std::to_string(n) + ", expected struct VulkanConfig with 5 elements");
    // Each read runs only while no error is set, so the reported error is the first one in field
    // order.
    if (!error) error = read_bool(value[0], c.enabled);
    if (!error) error = read_bool(value[1], c.hideIntegratedGraphics);
    if (!error) error = read_u32(value[2], c.numCompilerThreads);
    if (!error && n > 3) error = read_u32(value[3], c.numAsyncThreads);
    if (!error && n > 4) error = read_bool(value[4], c.graphicsOptimized);
  } else if (value.is_object()) {
    // A missing required key is recorded only if no earlier error exists. A missing optional key
    // is skipped and keeps the default.
    const auto member = [&](const char* key, bool required) -> const Json* {
      const auto it = value.find(key);
      if (it != value.end()) return &*it;
      if (required && !error) error = std::string("missing field `") + key + "`";
      return nullptr;
    };
    if (const Json* v = member("enabled", true); v && !error) error = read_bool(*v, c.enabled);
    if (const Json* v = member("hideIntegratedGraphics", true); v && !error) error = read_bool(*v, c.hideIntegratedGraphics);
    if (const Json* v = member("numCompilerThreads", true); v && !error) error = read_u32(*v, c.numCompilerThreads);
    if (const Json* v = member("numAsyncThreads", false); v && !error) error = read_u32(*v, c.numAsyncThreads);
    if (const Json* v = member("graphicsOptimized", false); v && !error) error = read_bool(*v, c.graphicsOptimized);
  } else {
    error = shell::invalid_type_reason(value, "struct VulkanConfig");
  }
  if (error) return fail(*error);
  return c;
}

Json to_json(const VulkanConfig& c) {
  Json out = Json::object();
  out["enabled"] = c.enabled;
  out["hideIntegratedGraphics"] = c.hideIntegratedGraphics;
  out["numCompilerThreads"] = c.numCompilerThreads;
  out["numAsyncThreads"] = c.numAsyncThreads;
  out["graphicsOptimized"] = c.graphicsOptimized;
  return out;
}

// Any id other than wotlk or pandaria, including an unknown one, maps to the cata flag.
bool& graphics_flag(settings::LauncherConfig& config, std::string_view game) {
  if (game == "wotlk") return config.graphicsOptimizedWotlk;
  if (game == "pandaria") return config.graphicsOptimizedPandaria;
  return config.graphicsOptimizedCata;
}

VulkanConfig vulkan_config_of(const settings::LauncherConfig& config, std::string_view game) {
  // graphics_flag takes a non-const reference, so it is read here from a copy and the caller's
  // config stays unchanged.
  auto copy = config;
  return {config.vulkanEnabled, config.vulkanHideIntegratedGraphics, config.vulkanNumCompilerThreads,
          config.vulkanNumAsyncThreads, graphics_flag(copy, game)};
}

// The first four fields are shared by every game. Only the optimized flag goes to the given game.
void store_vulkan_config(settings::LauncherConfig& config, std::string_view game, const VulkanConfig& v) {
  config.vulkanEnabled = v.enabled;
  config.vulkanHideIntegratedGraphics = v.hideIntegratedGraphics;
  config.vulkanNumCompilerThreads = v.numCompilerThreads;
  config.vulkanNumAsyncThreads = v.numAsyncThreads;
  graphics_flag(config, game) = v.graphicsOptimized;
}

std::string build_dxvk_conf(bool hide_integrated_graphics, std::uint32_t compiler_threads, std::uint32_t async_threads) {
  std::string out =
      "# Generado por Ironvale Launcher\n"
      "# https://github.com/doitsujin/dxvk/blob/master/dxvk.conf\n"
      "\n";
  if (hide_integrated_graphics) out += "dxvk.hideIntegratedGraphics = True\n";
  // A zero thread count writes no line, so DXVK's own default applies.
  if (compiler_threads != 0) out += "dxvk.numCompilerThreads = " + std::to_string(compiler_threads) + "\n";
  if (async_threads != 0) out += "dxvk.numAsyncThreads = " + std::to_string(async_threads) + "\n";
  return out;
}

// The runtime folder is always "vulkan" under the install root. An unresolved root passes its
// error on.
Result<fs::path> vulkan_runtime_dir(const GraphicsServices& services) {
  auto root = settings::resolve_install_root(services.context);
  if (!root) return fail(root.error());
  return *root / "vulkan";
}

VulkanBinaryState vulkan_binary_state(const GraphicsServices& services) {
  VulkanBinaryState state;
  auto dir = vulkan_runtime_dir(services);
  if (!dir) return state;
  std::error_code ec;
  // Both 32-bit builds must exist for the state to be available. The 64-bit files are not checked
  // here.
  state.available = fs::is_regular_file(*dir / "d3d9.dll", ec) && fs::is_regular_file(*dir / "d3d9_v11.dll", ec);
  // The path is reported even when the files are missing. It stays empty only when the install
  // root could not be resolved.
  state.path = *dir;
  return state;
}

Json to_json(const VulkanBinaryState& state) {
  Json out = Json::object();
  out["available"] = state.available;
  out["path"] = state.path ? Json(path_to_utf8(*state.path)) : Json(nullptr);
  return out;
}

}  // namespace ironvale::graphics
