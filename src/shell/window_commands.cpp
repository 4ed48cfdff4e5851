/*
 * Registers the three tray commands on the bridge; Windows is captured by reference, so it must
 * outlive the bridge's use of them.
 */
#include "shell/window_commands.h"

namespace ironvale::shell {

namespace {

// A failed Status passes its text on; success becomes null.
Result<Json> unit(Status status) {
  if (!status) return fail(status.error());
  return Json(nullptr);
}

}  // namespace

void register_window_commands(Bridge& bridge, Windows& windows) {
  bridge.add({"minimize_to_tray", {}, Mode::main, [&windows](const Json&) { return unit(windows.minimize_to_tray()); }});
  bridge.add({"restore_from_tray", {}, Mode::main, [&windows](const Json&) { return unit(windows.restore_main_window()); }});
  bridge.add({"hide_tray_status", {}, Mode::main, [&windows](const Json&) -> Result<Json> {
                windows.hide_tray_status_window();
                return Json(nullptr);
              }});
}

}  // namespace ironvale::shell
