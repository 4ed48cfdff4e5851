#pragma once
// The page protocol's messages, read and written in one place for every shell (the headless
// runner and both window shells), so the three can never answer the same message differently.
//
//   page → native   {"id": 7, "cmd": "get_config", "args": {}}
//   native → page   {"id": 7, "ok": true, "value": …}   or   {"id": 7, "ok": false, "error": "texto"}
//   native → page   {"event": "download-progress", "payload": {…}}
//
// Every message gets exactly one reply, malformed ones included (with the id echoed when one
// could be read, else null), so no promise of the page is ever left hanging.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace ironvale::shell {

class Bridge;

// Rejection of a message that is not a request at all (not JSON, not an object, no text `cmd`).
inline constexpr std::string_view malformed_message_text =
    "Mensaje no valido: se esperaba {\"id\", \"cmd\", \"args\"}";

struct Request {
  Json id;          // echoed in the reply; null when the message carried none
  std::string cmd;  // the command name, or a shell's own message name (e.g. "window:…")
  Json args;        // as sent, {} when absent; the bridge reads a non-object as {}
};

// Reads one message of the page. When it is not a request, the error is the serialised reply
// to send back in its place.
std::expected<Request, std::string> parse_request(std::string_view text);

// The serialised reply to a request, and one event. Text that is not valid UTF-8 is written
// with U+FFFD instead of failing.
std::string reply_message(const Json& id, const Result<Json>& result);
std::string event_message(std::string_view name, const Json& payload);

// Receives one serialised line for the page. Replies of task commands arrive on worker
// threads, so a shell that must write from its own thread posts the text there.
using Send = std::function<void(std::string message)>;

// Runs a parsed request through the bridge and sends its reply (exactly once).
void dispatch(Bridge& bridge, Request request, Send send);

// For the shells' bridge traces: "ok", "error <text>" or "?" for a serialised reply, and
// any text made into one trace line (control characters blanked, a line break added).
std::string reply_outcome(std::string_view message);
std::string trace_line(std::string_view text);

// parse_request, then dispatch; a malformed message is answered at once.
void handle_message(Bridge& bridge, std::string_view text, Send send);

}  // namespace ironvale::shell
