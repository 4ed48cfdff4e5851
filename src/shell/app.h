#pragma once
// Everything the process owns and hands down to the subsystems. The programs build one from
// the real machine; tests build their own from temporary folders.
#include <functional>
#include <optional>
#include <string>

#include "clients/unfinished.h"
#include "common/result.h"
#include "net/shared_http.h"
#include "platform/context.h"
#include "settings/config.h"
#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/runtime.h"

namespace ironvale::shell {

struct App {
  explicit App(platform::Context ctx);

  platform::Context context;
  // The page's HTTP client, made at its first use and kept until the application ends; declared
  // before the runtime so that it outlives every task.
  net::SharedHttpClient shared_http;
  TaskRuntime runtime;
  EventBus events;
  settings::ConfigStore config;
  clients::UnfinishedDownloadCache unfinished;
  Bridge bridge;

  // Desktop hand-offs, replaceable in tests.
  std::function<Status(const std::string& url)> open_url;
  std::function<std::optional<std::string>(const std::string& title)> pick_folder;
};

// Fills the command table: every subsystem adds its own rows.
void register_commands(App& app);

}  // namespace ironvale::shell
