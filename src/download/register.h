#pragma once
// The download commands: start_download and its pause, resume and cancel.
#include <filesystem>
#include <functional>

#include "download/flags.h"
#include "download/job.h"
#include "platform/context.h"
#include "platform/http.h"
#include "settings/config.h"
#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/runtime.h"

namespace ironvale::download {

struct DownloadServices {
  const platform::Context& context;
  settings::ConfigStore& config;
  DownloadFlags& downloads;
  const platform::HttpClientFactory& make_http_client;
  const DownloadTiming& timing;
  shell::EventBus& events;
  shell::TaskRuntime& runtime;
  // Drops the cached "unfinished download" answer of a client folder.
  std::function<void(const std::filesystem::path& dir)> forget_unfinished;
};

void register_commands(shell::Bridge& bridge, DownloadServices services);

}  // namespace ironvale::download
