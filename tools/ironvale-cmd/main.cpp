// ironvale-cmd: the headless shell. Runs commands through the same bridge the page uses.
//   ironvale-cmd NAME ['JSON']   one command; result on stdout, error text on stderr (exit 1)
//   ironvale-cmd --stdio         page protocol as JSON lines on stdin/stdout
//   ironvale-cmd --list          the registered command names
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "common/json.h"
#include "platform/console.h"
#include "shell/app.h"
#include "shell/framing.h"

using namespace ironvale;

namespace {

std::mutex out_mutex;

void write_line(const std::string& text) {
  std::lock_guard lock(out_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int run_stdio(shell::App& app) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    shell::handle_message(app.bridge, line, write_line);
  }
  app.runtime.wait_idle();
  return 0;
}

int run_one(shell::App& app, const std::string& name, const std::string& args_text) {
  Json args = Json::parse(args_text, nullptr, false);
  if (args.is_discarded()) {
    std::string msg = "Argumentos JSON no validos: " + args_text + "\n";
    std::fwrite(msg.data(), 1, msg.size(), stderr);
    return 2;
  }
  auto result = app.bridge.call_and_wait(name, args);
  app.runtime.wait_idle();  // events of jobs the command started are printed until they end
  if (!result) {
    std::string msg = result.error() + "\n";
    std::fwrite(msg.data(), 1, msg.size(), stderr);
    return 1;
  }
  write_line(to_json_text(*result));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepare_standard_streams();
  const auto args = platform::utf8_arguments(argc, argv);
  if (args.size() < 2 || args[1] == "--help" || args[1] == "-h") {
    std::fputs("uso: ironvale-cmd NOMBRE ['{...}'] | ironvale-cmd --stdio | ironvale-cmd --list\n", stderr);
    return args.size() < 2 ? 2 : 0;
  }
  shell::App app(platform::system_context());
  shell::register_commands(app);
  app.events.subscribe([](const std::string& name, const Json& payload) {
    write_line(shell::event_message(name, payload));
  });
  if (args[1] == "--stdio") return run_stdio(app);
  if (args[1] == "--list") {
    for (const auto& n : app.bridge.names()) write_line(n);
    return 0;
  }
  return run_one(app, args[1], args.size() > 2 ? args[2] : "{}");
}
