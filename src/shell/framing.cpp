/*
 * Turns page text into requests, and results into serialised replies and events, for every shell.
 * handle_message parses one message and answers a malformed one at once with the ready-made error
 * reply. A good request goes through dispatch to the bridge, whose callback builds the reply for
 * the shell's Send. reply_outcome and trace_line only shape text for traces.
 */
#include "shell/framing.h"

#include "shell/bridge.h"

namespace ironvale::shell {

std::expected<Request, std::string> parse_request(std::string_view text) {
  Json message = parse_outside_json(text);
  // The id is read before cmd is checked, so even a rejected message echoes it; a non-object keeps
  // null.
  Json id = nullptr;
  if (message.is_object()) {
    if (const auto it = message.find("id"); it != message.end()) id = *it;
  }
  const auto cmd = message.is_object() ? message.find("cmd") : message.end();
  if (!message.is_object() || cmd == message.end() || !cmd->is_string())
    return std::unexpected(reply_message(id, fail(std::string(malformed_message_text))));
  Request request{std::move(id), cmd->get<std::string>(), Json::object()};
  if (const auto args = message.find("args"); args != message.end()) request.args = std::move(*args);
  return request;
}

std::string reply_message(const Json& id, const Result<Json>& result) {
  Json reply = Json::object();
  reply["id"] = id;
  reply["ok"] = result.has_value();
  if (result) reply["value"] = *result;
  else reply["error"] = result.error();
  return to_json_text(reply);
}

std::string event_message(std::string_view name, const Json& payload) {
  Json message = Json::object();
  message["event"] = name;
  message["payload"] = payload;
  return to_json_text(message);
}

std::string reply_outcome(std::string_view message) {
  // Parsed without exceptions: text that is not JSON comes back as a non-object and reports "?".
  const Json parsed = Json::parse(message, nullptr, false);
  if (!parsed.is_object()) return "?";
  if (parsed.value("ok", false)) return "ok";
  const auto error = parsed.find("error");
  // A failed reply whose error is missing or not text still yields "error " with nothing after it.
  return "error " + (error != parsed.end() && error->is_string() ? error->get<std::string>() : std::string());
}

std::string trace_line(std::string_view text) {
  std::string out(text);
  // Bytes below 0x20 and DEL become spaces, so "a\nb" gives "a b" plus the added break; bytes of
  // 0x80 and above pass through.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  out += '\n';
  return out;
}

void dispatch(Bridge& bridge, Request request, Send send) {
  bridge.call(request.cmd, request.args,
              [id = std::move(request.id), send = std::move(send)](Result<Json> result) {
                send(reply_message(id, result));
              });
}

void handle_message(Bridge& bridge, std::string_view text, Send send) {
  auto request = parse_request(text);
  if (!request) {
    send(std::move(request.error()));
    return;
  }
  dispatch(bridge, std::move(*request), std::move(send));
}

}  // namespace ironvale::shell
