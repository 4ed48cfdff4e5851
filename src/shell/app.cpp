/*
 * Builds the App from a platform context, plugging real desktop and network functions into the
 * replaceable hooks.
 */
#include "shell/app.h"

#include <cstdio>
#include <cstdlib>

#include "platform/desktop.h"
#include "platform/http.h"

namespace ironvale::shell {

App::App(platform::Context ctx)
    : context(std::move(ctx)),
      config(context),
      bridge(runtime),
      open_url(platform::open_with_system),
      pick_folder(platform::pick_folder),
      make_http_client(platform::create_http_client),
      download_timing(download::DownloadTiming::real()),
      start_process(platform::start_process),
      exit_process([](int code) {
        // _Exit skips stream flushing, so pending stdio output is written first.
        std::fflush(nullptr);
        std::_Exit(code);
      }),
      windows(events, [this] { return downloads.active(); }) {}

}  // namespace ironvale::shell
