#pragma once
// The network commands: open_url and http_get_json.
#include <functional>
#include <string>

#include "common/result.h"
#include "net/shared_http.h"
#include "shell/bridge.h"
#include "shell/runtime.h"

namespace ironvale::net {

struct NetServices {
  SharedHttpClient& shared_http;
  // Hands a URL to the system's opener.
  const std::function<Status(const std::string& url)>& open_url;
  shell::TaskRuntime& runtime;
};

void register_commands(shell::Bridge& bridge, NetServices services);

}  // namespace ironvale::net
