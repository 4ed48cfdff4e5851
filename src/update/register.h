/*
 * Declares how the update command joins the bridge. The registered handler copies UpdateServices,
 * a bundle of references to the context, HTTP factory, process start and exit functions, and task
 * runtime. Each referent must therefore outlive every call of the command.
 */
#pragma once
// The update command: install_launcher_update.
#include <functional>

#include "common/result.h"
#include "platform/context.h"
#include "platform/http.h"
#include "platform/process.h"
#include "shell/bridge.h"
#include "shell/runtime.h"

namespace ironvale::update {

struct UpdateServices {
  const platform::Context& context;
  const platform::HttpClientFactory& make_http_client;
  const std::function<Status(const platform::ProcessRequest&)>& start_process;
  const std::function<void(int code)>& exit_process;
  shell::TaskRuntime& runtime;
};

void register_commands(shell::Bridge& bridge, UpdateServices services);

}  // namespace ironvale::update
