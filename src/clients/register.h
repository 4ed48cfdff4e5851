#pragma once
// The client commands: install and repair states, uninstall, optional packages, migration.
#include "clients/unfinished.h"
#include "platform/context.h"
#include "settings/config.h"
#include "shell/bridge.h"
#include "shell/runtime.h"

namespace ironvale::clients {

struct ClientsServices {
  const platform::Context& context;
  settings::ConfigStore& config;
  UnfinishedDownloadCache& unfinished;
  shell::TaskRuntime& runtime;
};

void register_commands(shell::Bridge& bridge, ClientsServices services);

}  // namespace ironvale::clients
