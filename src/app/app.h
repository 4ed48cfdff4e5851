#pragma once
// The composition root: everything the process owns, handed down to the subsystems, and the
// one place that knows every subsystem. Only the programs (and tests that need the whole
// command table) include it. The programs build one from the real machine; tests build their
// own from temporary folders.
#include <functional>
#include <optional>
#include <string>

#include "clients/unfinished.h"
#include "common/result.h"
#include "download/flags.h"
#include "download/job.h"
#include "net/shared_http.h"
#include "platform/context.h"
#include "platform/http.h"
#include "platform/process.h"
#include "settings/config.h"
#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/runtime.h"
#include "shell/windows.h"

namespace ironvale::app {

struct App {
  explicit App(platform::Context ctx);

  platform::Context context;
  // The page's HTTP client, made at its first use and kept until the application ends.
  net::SharedHttpClient shared_http;
  shell::EventBus events;
  settings::ConfigStore config;
  clients::UnfinishedDownloadCache unfinished;
  shell::Bridge bridge;

  // Desktop hand-offs, replaceable in tests.
  std::function<Status(const std::string& url)> open_url;
  std::function<std::optional<std::string>(const std::string& title)> pick_folder;

  // Downloads and self-update: the one job's flags (the tray reads its download-active
  // flag), how HTTP clients are made, the job's waits, and the installer's process start
  // and the exit after it; tests replace the last four.
  download::DownloadFlags downloads;
  platform::HttpClientFactory make_http_client;
  download::DownloadTiming download_timing;
  std::function<Status(const platform::ProcessRequest&)> start_process;
  std::function<void(int code)> exit_process;

  // The window and tray rules; a window shell attaches its OS half, the headless runner none.
  shell::Windows windows;

  // Last, so it is destroyed first: its destructor waits for running tasks and jobs while
  // everything they use is still alive.
  shell::TaskRuntime runtime;
};

// Fills the command table: every subsystem adds its own rows, each seeing only what it uses.
// Members replaced in tests are read when a command runs, so they may change after this.
void register_commands(App& app);

}  // namespace ironvale::app
