#include "shell/app.h"

#include "platform/desktop.h"

namespace ironvale::shell {

App::App(platform::Context ctx)
    : context(std::move(ctx)),
      config(context),
      bridge(runtime),
      open_url(platform::open_with_system),
      pick_folder(platform::pick_folder) {}

}  // namespace ironvale::shell
