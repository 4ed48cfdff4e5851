/*
 * Builds the demo server's in-memory catalog from a data folder. files.json describes the
 * downloadable files: literal text, a zero-padded program of this build, or reproducible
 * pseudo-random bytes of a given size. api/ holds JSON answers, and the optional media/ holds
 * images. Catalog::load describes every file first, including its SHA-256 and ETag, because the
 * API answers are then rewritten to carry each referenced file's size and digest, with the origin
 * in place of the {{origin}} token. Afterwards api_answer, file and media look entries up, and
 * Catalog::read produces a file's bytes at any offset, which is also how the digests are computed.
 */
#include "catalog.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "platform/context.h"
#include "platform/sha256.h"

namespace ironvale::demo {

namespace {

// Placeholder that is replaced by the server's origin in API texts and SVG media; resolve also
// uses it to recognize file URLs.
constexpr std::string_view kOriginToken = "{{origin}}";
// Upper bound for a generated or padded file, 1 GiB.
constexpr std::uint64_t kMaxGeneratedSize = 1ull << 30;
// Query keys that choose between answers; the update check's `version` and the invite's
// `with_counts` do not.
constexpr std::string_view kSelectingKeys[] = {"expansion", "game"};

// SplitMix64 mixing step: turns consecutive counters (stream + block) into well-spread 64-bit
// words for generated files.
std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// 64-bit FNV-1a; it picks the starting counter of a generated file from the seed and the file's
// address.
std::uint64_t fnv1a64(std::string_view text) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ull;
  }
  return h;
}

// Reads the whole file as raw bytes; `shown` is only the name used in messages. It fails when the
// file cannot be opened or when a read error sets badbit.
Result<std::string> read_file(const fs::path& path, std::string_view shown) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::string(shown) + ": no se pudo leer");
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail(std::string(shown) + ": no se pudo leer");
  return bytes;
}

// UTF-8 is checked before parsing. The parse runs with exceptions off, so a syntax error comes
// back as a discarded value instead of a throw.
Result<Json> read_json(const fs::path& path, std::string_view shown) {
  auto bytes = read_file(path, shown);
  if (!bytes) return fail(bytes.error());
  if (!is_valid_utf8(*bytes)) return fail(std::string(shown) + ": el texto no es UTF-8 valido");
  Json value = Json::parse(*bytes, nullptr, false);
  if (value.is_discarded()) return fail(std::string(shown) + ": JSON no valido");
  return value;
}

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// One path segment of an address: no empty, "." or ".." segments and no control characters.
bool plain_segments(std::string_view path) {
  // The path must start with '/'. A trailing slash or a lone "/" leaves an empty last segment and
  // fails, and so does any backslash.
  if (path.empty() || path.front() != '/') return false;
  std::size_t start = 1;
  while (true) {
    const auto end = path.find('/', start);
    const auto seg = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    for (const char c : seg)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// A program of this build served as a client's executable (the client stand-in, so that a
// downloaded demo client can be played), padded with zero bytes to `size` when one is given:
// the launcher checks some clients' executables by their exact size.
Status describe_program(const std::string& where, const Json& spec, const fs::path& programs_dir, DemoFile& out) {
  // "program" excludes "text" and must be a bare name with no separators or drive colon, so it
  // names a file directly in programs_dir.
  if (spec.contains("text") || !spec["program"].is_string()) return fail(where + ": \"program\" es un nombre de archivo, sin \"text\"");
  const auto name = spec["program"].get<std::string>();
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos)
    return fail(where + ": \"program\" es un nombre de archivo, sin carpetas");
  auto bytes = read_file(programs_dir / path_from_utf8(name), where + ": " + name + " en " + path_to_utf8(programs_dir));
  if (!bytes) return fail(bytes.error());
  // An explicit size may only grow the program, never cut it, and the added bytes are zeros.
  if (spec.contains("size")) {
    if (!spec["size"].is_number_unsigned() || spec["size"].get<std::uint64_t>() > kMaxGeneratedSize ||
        spec["size"].get<std::uint64_t>() < bytes->size())
      return fail(where + ": \"size\" debe cubrir el programa (" + std::to_string(bytes->size()) + " bytes) y no pasar de 1 GiB");
    bytes->resize(spec["size"].get<std::uint64_t>(), '\0');
  }
  out.text = std::move(*bytes);
  out.size = out.text.size();
  return {};
}

Status describe_file(std::string_view address, const Json& spec, std::string_view seed, const fs::path& programs_dir,
                     DemoFile& out) {
  const std::string where = "files.json, " + std::string(address);
  // Addresses must lie under /files/ and follow the segment rules; they are the keys that
  // Catalog::file looks request paths up by.
  if (!address.starts_with("/files/") || !plain_segments(address)) return fail(where + ": direccion no valida");
  if (!spec.is_object()) return fail(where + ": se esperaba un objeto");
  const bool has_size = spec.contains("size");
  const bool has_text = spec.contains("text");
  if (spec.contains("program")) {
    if (auto ok = describe_program(where, spec, programs_dir, out); !ok) return ok;
  } else if (has_size == has_text) {
    return fail(where + ": hace falta \"size\" o \"text\", uno de los dos");
  } else if (has_text) {
    if (!spec["text"].is_string()) return fail(where + ": \"text\" debe ser un texto");
    out.text = spec["text"].get<std::string>();
    out.size = out.text.size();
  } else {
    if (!spec["size"].is_number_unsigned() || spec["size"].get<std::uint64_t>() > kMaxGeneratedSize)
      return fail(where + ": \"size\" debe ser un entero entre 0 y 1 GiB");
    out.size = spec["size"].get<std::uint64_t>();
    out.generated = true;
    // Generated content depends only on the seed and the address. The same seed gives the same
    // bytes on every load, and each address gets its own stream.
    out.stream = fnv1a64(std::string(seed) + '\n' + std::string(address));
  }
  // Hashes the file in 64 KiB chunks through Catalog::read, so a generated file of up to 1 GiB is
  // never held whole in memory.
  platform::Sha256 digest;
  std::vector<char> chunk(1 << 16);
  for (std::uint64_t at = 0; at < out.size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), out.size - at));
    Catalog::read(out, at, chunk.data(), n);
    if (auto ok = digest.update(std::string_view(chunk.data(), n)); !ok) return fail(where + ": " + ok.error());
    at += n;
  }
  auto hex = digest.hex_digest();
  if (!hex) return fail(where + ": " + hex.error());
  out.sha256 = *hex;
  // The ETag is the first 32 hex digits of the SHA-256, wrapped in double quotes.
  out.etag = "\"" + out.sha256.substr(0, 32) + "\"";
  return {};
}

// Replaces the origin token in every text, and gives every entry that names one of the demo
// files its `size` and `sha256`, computed from that file.
Status resolve(Json& value, std::string_view origin, const std::map<std::string, DemoFile, std::less<>>& files,
               std::string_view shown) {
  if (value.is_string()) {
    auto text = value.get<std::string>();
    replace_all(text, kOriginToken, origin);
    value = text;
    return {};
  }
  // This check runs before the recursion into children, because once the url string's token is
  // replaced it would no longer match the {{origin}}/files/ prefix.
  if (value.is_object() && value.contains("url") && value["url"].is_string()) {
    const auto url = value["url"].get<std::string>();
    if (url.starts_with(std::string(kOriginToken) + "/files/")) {
      // The address keeps its leading slash, so "{{origin}}/files/a.zip" gives "/files/a.zip", the
      // form files_ is keyed by.
      const auto address = std::string_view(url).substr(kOriginToken.size());
      const auto it = files.find(address);
      if (it == files.end())
        return fail(std::string(shown) + ": el archivo " + std::string(address) + " no esta descrito en files.json");
      value["size"] = it->second.size;
      value["sha256"] = it->second.sha256;
    }
  }
  // The recursion also reaches the url string itself and the size and sha256 just added; those two
  // hold no token and stay unchanged.
  if (value.is_object() || value.is_array()) {
    for (auto& item : value)
      if (auto ok = resolve(item, origin, files, shown); !ok) return ok;
  }
  return {};
}

// The extension match ignores case, and an empty result marks an unsupported name.
std::string media_type(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower.ends_with(".svg")) return "image/svg+xml";
  if (lower.ends_with(".png")) return "image/png";
  if (lower.ends_with(".jpg") || lower.ends_with(".jpeg")) return "image/jpeg";
  return {};
}

// Walks a folder of the data set: only plain files and folders, so that nothing served can
// point outside it.
template <typename Visit>
Status walk(const fs::path& root, std::string_view shown_root, Visit&& visit) {
  std::error_code ec;
  const auto root_status = fs::status(root, ec);
  if (ec || !fs::is_directory(root_status)) return fail(std::string(shown_root) + ": no es una carpeta");
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return fail(std::string(shown_root) + ": no se pudo leer (" + ec.message() + ")");
  std::vector<std::pair<std::string, fs::path>> found;
  // Each iteration step reports errors through ec, so a folder that vanishes or cannot be listed
  // stops the load instead of being skipped.
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(std::string(shown_root) + ": no se pudo leer (" + ec.message() + ")");
    auto rel = path_to_utf8(it->path().lexically_relative(root));
    std::replace(rel.begin(), rel.end(), '\\', '/');
    const std::string shown = std::string(shown_root) + "/" + rel;
    // symlink_status examines the entry itself, so links are refused instead of being followed.
    const auto st = it->symlink_status(ec);
    if (ec) return fail(shown + ": no se pudo examinar");
    if (fs::is_symlink(st)) return fail(shown + ": es un enlace; los datos de la demo solo admiten archivos y carpetas");
    if (fs::is_directory(st)) continue;
    if (!fs::is_regular_file(st)) return fail(shown + ": no es un archivo normal");
    found.emplace_back(rel, it->path());
  }
  // Sorting by relative path makes the visit order, and so the first error reported, independent
  // of the directory iteration order.
  std::sort(found.begin(), found.end());
  for (const auto& [rel, path] : found)
    if (auto ok = visit(rel, path, std::string(shown_root) + "/" + rel); !ok) return ok;
  return {};
}

}  // namespace

// Builds the lookup key that matches the api/ folder layout: the .json suffix is stripped, then
// each selecting key present is appended in the fixed order expansion, game. For example,
// /api/news.json?game=alpha&version=3 gives /api/news/game=alpha, which matches
// api/news/game=alpha.json. An empty result means there is no answer.
std::string api_key(std::string_view path, const std::multimap<std::string, std::string>& query) {
  if (!path.starts_with("/api/") || !plain_segments(path)) return {};
  std::string key(path);
  if (key.ends_with(".json")) key.resize(key.size() - 5);
  for (const auto name : kSelectingKeys) {
    const auto it = query.find(std::string(name));
    if (it == query.end()) continue;
    const auto& value = it->second;
    // An empty value, a value with a slash, "." or "..", or a control character makes the whole
    // request unanswerable, not just that key.
    if (value.empty() || value.find('/') != std::string::npos || !plain_segments("/" + value)) return {};
    key += "/" + std::string(name) + "=" + value;
  }
  return key;
}

Result<Catalog> Catalog::load(const fs::path& data_dir, std::string_view origin, const fs::path& programs_dir) {
  Catalog catalog;
  fs::path programs = programs_dir;
  // Without a programs folder, the folder of this executable is used. If that is unknown, programs
  // stays empty and names resolve against the current directory.
  if (programs.empty()) {
    const auto self = platform::system_context().executable;
    if (self) programs = self->parent_path();
  }

  // Files are loaded first, because resolve needs files_ complete to fill size and sha256 into the
  // API answers.
  auto described = read_json(data_dir / "files.json", "files.json");
  if (!described) return fail(described.error());
  if (!described->is_object() || !(*described)["seed"].is_string() || !(*described)["files"].is_object())
    return fail("files.json: se esperaba {\"seed\": texto, \"files\": {direccion: descripcion}}");
  const auto seed = (*described)["seed"].get<std::string>();
  for (const auto& [address, spec] : (*described)["files"].items()) {
    DemoFile file;
    if (auto ok = describe_file(address, spec, seed, programs, file); !ok) return fail(ok.error());
    catalog.files_.emplace(address, std::move(file));
  }

  auto api = walk(data_dir / "api", "api", [&](const std::string& rel, const fs::path& path, const std::string& shown) -> Status {
    if (!rel.ends_with(".json")) return fail(shown + ": solo se admiten respuestas .json");
    auto value = read_json(path, shown);
    if (!value) return fail(value.error());
    if (auto ok = resolve(*value, origin, catalog.files_, shown); !ok) return ok;
    // Each answer is stored under the same key that api_key builds, pretty-printed with a
    // two-space indent and ending in a newline.
    catalog.api_.emplace("/api/" + rel.substr(0, rel.size() - 5), to_json_text(*value, 2) + "\n");
    return {};
  });
  if (!api) return fail(api.error());

  std::error_code ec;
  // media/ is optional, and an error from exists counts as absent.
  if (fs::exists(data_dir / "media", ec)) {
    auto media = walk(data_dir / "media", "media", [&](const std::string& rel, const fs::path& path, const std::string& shown) -> Status {
      const auto type = media_type(rel);
      // Only top-level images are accepted, so a media name never contains a slash.
      if (type.empty() || rel.find('/') != std::string::npos) return fail(shown + ": solo se admiten imagenes .svg, .png o .jpg");
      auto bytes = read_file(path, shown);
      if (!bytes) return fail(bytes.error());
      // Only SVG is text, so only SVG media get the origin token replaced.
      if (type == "image/svg+xml") replace_all(*bytes, kOriginToken, origin);
      catalog.media_.emplace(rel, Media{type, std::move(*bytes)});
      return {};
    });
    if (!media) return fail(media.error());
  }
  return catalog;
}

// Returns a pointer into api_, or null when the request has no valid key or no stored answer.
const std::string* Catalog::api_answer(std::string_view path, const std::multimap<std::string, std::string>& query) const {
  const auto key = api_key(path, query);
  if (key.empty()) return nullptr;
  const auto it = api_.find(key);
  return it == api_.end() ? nullptr : &it->second;
}

const DemoFile* Catalog::file(std::string_view url_path) const {
  const auto it = files_.find(url_path);
  return it == files_.end() ? nullptr : &it->second;
}

const Media* Catalog::media(std::string_view name) const {
  const auto it = media_.find(name);
  return it == media_.end() ? nullptr : &it->second;
}

// Precondition: offset + n does not exceed f.size. Plain files are copied straight from text.
void Catalog::read(const DemoFile& f, std::uint64_t offset, char* out, std::size_t n) {
  if (!f.generated) {
    std::copy_n(f.text.data() + offset, n, out);
    return;
  }
  // Generated bytes are laid out in 8-byte words, where word k is splitmix64(stream + k), low byte
  // first. Offset 13, for example, starts in word 1 at byte 5, so any range can be read without
  // producing the bytes before it.
  std::uint64_t block = offset / 8;
  unsigned shift = static_cast<unsigned>(offset % 8);
  std::uint64_t word = splitmix64(f.stream + block);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<char>((word >> (8 * shift)) & 0xFF);
    // The next word is computed only when more bytes are still needed.
    if (++shift == 8 && i + 1 < n) {
      shift = 0;
      word = splitmix64(f.stream + ++block);
    }
  }
}

}  // namespace ironvale::demo
