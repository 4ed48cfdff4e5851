/*
 * Builds the process's App from a platform context and fills the bridge's command table from it.
 * The constructor points each replaceable hook at its real platform function, and
 * `register_commands` then hands every subsystem only the members it needs. The two meet through
 * the unfinished-download cache: the clients subsystem reads the cache, and the download
 * subsystem's callback clears a folder's cached answer. An App must be fully built before
 * `register_commands` runs.
 */
#include "app/app.h"

#include <cstdio>
#include <cstdlib>

#include "clients/detection.h"
#include "clients/register.h"
#include "download/register.h"
#include "graphics/register.h"
#include "launch/register.h"
#include "net/register.h"
#include "platform/desktop.h"
#include "settings/register.h"
#include "shell/window_commands.h"
#include "update/register.h"

namespace ironvale::app {

// Members are initialised in the header's declaration order. `context` comes before `config`, so
// `config` is built from the moved-in context, not from the parameter.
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
        // Only the output streams: flushing every stream would wait on a thread blocked reading stdin.
        std::fflush(stdout);
        std::fflush(stderr);
        // `std::_Exit` runs no destructors or atexit handlers. Without the two flushes above,
        // buffered output would be lost.
        std::_Exit(code);
      }),
      windows(events, [this] { return downloads.active(); }) {}

void register_commands(App& app) {
  settings::register_commands(app.bridge, {app.context, app.config, app.pick_folder});
  net::register_commands(app.bridge, {app.shared_http, app.open_url, app.runtime});
  clients::register_commands(app.bridge, {app.context, app.config, app.unfinished, app.runtime});
  download::register_commands(
      app.bridge, {app.context, app.config, app.downloads, app.make_http_client, app.download_timing, app.events,
                   app.runtime, [&unfinished = app.unfinished](const std::filesystem::path& dir) {
                     clients::forget_unfinished_download(unfinished, dir);
                   }});
  update::register_commands(app.bridge,
                            {app.context, app.make_http_client, app.start_process, app.exit_process, app.runtime});
  graphics::register_commands(app.bridge, {app.context, app.config});
  launch::register_commands(app.bridge, {app.context, app.config, app.runtime, {app.context, app.config}});
  shell::register_window_commands(app.bridge, app.windows);
}

}  // namespace ironvale::app
