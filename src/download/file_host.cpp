#include "download/file_host.h"

#include "download/flags.h"
#include "net/http_status.h"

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
    from = end;
  }
}

Result<std::string> resolve_file_host_link(const FileHostFetch& fetch, const std::string& url) {
  for (int number = 1; number <= kFileHostFetches; ++number) {
    std::string body;
    std::optional<platform::HttpResponseHead> head;
    std::optional<std::string> aborted_because;
    platform::HttpSink sink;
    sink.on_head = [&](const platform::HttpResponseHead& h) {
      head = h;
      return h.status >= 200 && h.status <= 299;
    };
    sink.on_chunk = [&](std::string_view chunk) {
      body.append(chunk);
      return true;
    };
    sink.should_abort = [&] {
      if (!fetch.abort_reason) return false;
      aborted_because = fetch.abort_reason();
      return aborted_because.has_value();
    };
    auto answer = fetch.client.get(url, {}, sink);
    if (head && (head->status < 200 || head->status > 299))
      return fail("MediaFire respondio HTTP " + net::http_status_text(head->status));
    if (!answer) {
      const std::string reason = aborted_because ? *aborted_because : answer.error().text;
      if (aborted_because && *aborted_because == kCancelledText) return fail(reason);
      if (!head) return fail("No se pudo obtener la pagina de MediaFire: " + reason);
      return fail("No se pudo leer la pagina de MediaFire: " + reason);
    }
    if (!head && (answer->status < 200 || answer->status > 299))
      return fail("MediaFire respondio HTTP " + net::http_status_text(answer->status));
    if (auto link = find_direct_link(body, fetch.domain)) return std::string(*link);
    if (body.find(kRegenerationMarker) == std::string::npos)
      return fail("No se encontro el enlace directo en la pagina de MediaFire.");
    if (fetch.sleep) fetch.sleep(kFileHostWait);
  }
  return fail("MediaFire esta regenerando la clave de descarga del archivo; reintentando...");
}

}  // namespace ironvale::download
