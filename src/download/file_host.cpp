/*
 * Turns a file-host page link into the direct link the page carries: is_file_host_page_link
 * recognises such links by prefix, resolve_file_host_link fetches the page into memory under a
 * size limit and scans it with find_direct_link, fetching again after a wait while the page shows
 * the regeneration notice. Every failure becomes the player's text, and a cancellation keeps its
 * own text.
 */
#include "download/file_host.h"

#include <algorithm>

#include "download/flags.h"
#include "net/http_status.h"
#include "net/memory_get.h"

namespace ironvale::download {

std::string file_host_page_prefix(std::string_view domain) {
  return "https://www." + std::string(domain) + "/file/";
}

bool is_file_host_page_link(std::string_view url, std::string_view domain) {
  return url.starts_with(file_host_page_prefix(domain));
}

std::optional<std::string_view> find_direct_link(std::string_view page, std::string_view domain) {
  constexpr std::string_view kOpen = "href=\"";
  constexpr std::string_view kScheme = "https://download";
  std::size_t from = 0;
  while (true) {
    const std::size_t at = page.find(kOpen, from);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + kOpen.size();
    // The candidate runs to the next quote; the next href=" cannot begin before that quote,
    // so every byte is looked at a bounded number of times.
    std::size_t end = page.find('"', start);
    if (end == std::string_view::npos) end = page.size();
    const std::string_view group = page.substr(start, end - start);
    if (group.starts_with(kScheme) && group.substr(kScheme.size()).find(domain) != std::string_view::npos)
      return group;
    // The next href=" may begin inside this one's closing quote: `href="junk href="https://...`
    // ends the first candidate at the quote that opens the second.
    from = std::max(start, end + 1 >= kOpen.size() ? end + 1 - kOpen.size() : 0);
  }
}

Result<std::string> resolve_file_host_link(const FileHostFetch& fetch, const std::string& url) {
  net::MemoryGetLimits limits;
  limits.max_bytes = kFileHostPageLimit;
  limits.no_data = fetch.no_data;
  limits.abort_reason = fetch.abort_reason;
  // Up to kFileHostFetches pages (3); only a page with the regeneration notice leads to another
  // fetch.
  for (int number = 1; number <= kFileHostFetches; ++number) {
    auto page = net::get_into_memory(fetch.client, url, limits);
    if (!page) {
      const auto& why = page.error();
      using Kind = net::MemoryGetFailure::Kind;
      switch (why.kind) {
        case Kind::status:
          return fail("MediaFire respondio HTTP " + net::http_status_text(why.status));
        case Kind::aborted:
          // A cancellation returns its own text so the job reports it as a cancel; any other
          // abort, such as a silent host, gets the generic message below.
          if (why.text == kCancelledText) return fail(why.text);
          break;
        case Kind::too_large:
          return fail("No se pudo leer la pagina de MediaFire: la respuesta supera " +
                      std::to_string(kFileHostPageLimit >> 20) + " MiB; el enlace no lleva a una pagina de descarga.");
        case Kind::transport:
        case Kind::no_data:
          break;
      }
      // Whether the response head arrived picks the wording: no head means the page could not be
      // obtained at all, a head means it broke while being read.
      if (!why.head_received) return fail("No se pudo obtener la pagina de MediaFire: " + why.text);
      return fail("No se pudo leer la pagina de MediaFire: " + why.text);
    }
    const std::string& body = page->body;
    if (auto link = find_direct_link(body, fetch.domain)) return std::string(*link);
    if (body.find(kRegenerationMarker) == std::string::npos)
      return fail("No se encontro el enlace directo en la pagina de MediaFire.");
    // A null sleep fetches again at once, without the kFileHostWait (10 s) pause.
    if (fetch.sleep) fetch.sleep(kFileHostWait);
  }
  return fail("MediaFire esta regenerando la clave de descarga del archivo; reintentando...");
}

}  // namespace ironvale::download
