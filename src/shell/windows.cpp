/*
 * Carries out the window and tray rules through the attached WindowHost and places the tray-status
 * card. A close hides the main window and drops it from the taskbar; restore reverses that and
 * hides the card. The card shows on tray hover only while a download runs, and a generation
 * counter bumped by every show and hide lets a scheduled auto-hide tell whether it is still the
 * latest.
 */
#include "shell/windows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ironvale::shell {

std::string_view label_name(WindowLabel label) {
  return label == WindowLabel::main ? "main" : "tray-status";
}

int round_to_int(double value) {
  if (std::isnan(value)) return 0;
  constexpr double lo = std::numeric_limits<int>::min();
  constexpr double hi = std::numeric_limits<int>::max();
  const double r = std::round(value);  // halves away from zero
  // Example: 2.5 gives 3, -2.5 gives -3, and 1e20 saturates to the int maximum.
  if (r <= lo) return std::numeric_limits<int>::min();
  if (r >= hi) return std::numeric_limits<int>::max();
  return static_cast<int>(r);
}

namespace {

int saturate(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace

Point tray_status_position(double cursor_x, double cursor_y, std::optional<double> scale,
                           const std::optional<MonitorArea>& monitor) {
  // A factor the OS reports as zero, negative or not a number is as unreadable as none.
  const double s = scale && std::isfinite(*scale) && *scale > 0 ? *scale : 1.0;
  // The sums stay in 64 bits, so saturated inputs cannot overflow before saturate brings the
  // result back into int range.
  const std::int64_t w = round_to_int(kTrayStatusWidth * s);
  const std::int64_t h = round_to_int(kTrayStatusHeight * s);
  const std::int64_t x = round_to_int(cursor_x);
  const std::int64_t y = round_to_int(cursor_y);
  // At scale 1.5 the card is 495 by 177; a pointer at (1000, 1050) gives left 1000-247 = 753 and
  // top 1050-177-18 = 855.
  std::int64_t left = x - w / 2;
  std::int64_t top = y - h - kTrayStatusGap;
  if (monitor) {
    const std::int64_t mx = monitor->x, my = monitor->y;
    // The upper bound never falls below the edge, so an oversized card is pinned left or top; on a
    // 1920 by 1080 monitor at scale 1, left 1735 becomes 1590.
    left = std::clamp(left, mx, std::max(mx, mx + monitor->width - w));
    top = std::clamp(top, my, std::max(my, my + monitor->height - h));
  }
  return {saturate(left), saturate(top)};
}

Windows::Windows(EventBus& events, std::function<bool()> download_active)
    : events_(events), download_active_(std::move(download_active)) {}

void Windows::hide_tray_status_window() {
  // Bumped first, so any pending auto-hide goes stale even without a host or card.
  generation_.fetch_add(1);
  if (host_ && host_->exists(WindowLabel::tray_status)) (void)host_->hide(WindowLabel::tray_status);
}

Status Windows::restore_main_window() {
  hide_tray_status_window();
  if (!host_ || !host_->exists(WindowLabel::main)) return fail(std::string(kNoMainWindowText));
  (void)host_->set_in_taskbar(WindowLabel::main, true);
  (void)host_->unminimize(WindowLabel::main);
  // A failed show returns without focusing; the taskbar and unminimize results are ignored.
  if (auto shown = host_->show(WindowLabel::main); !shown) return shown;
  return host_->focus(WindowLabel::main);
}

Status Windows::minimize_to_tray() {
  if (!host_ || !host_->exists(WindowLabel::main)) return fail(std::string(kNoMainWindowText));
  (void)host_->set_in_taskbar(WindowLabel::main, false);
  return host_->hide(WindowLabel::main);
}

bool Windows::on_close_requested(WindowLabel label) {
  if (label != WindowLabel::main) return false;
  if (host_) {
    (void)host_->set_in_taskbar(WindowLabel::main, false);
    (void)host_->hide(WindowLabel::main);
  }
  events_.emit(std::string(kCloseRequestedEvent), nullptr);
  return true;
}

void Windows::on_second_instance() {
  (void)restore_main_window();
  if (host_ && host_->exists(WindowLabel::main)) (void)host_->center(WindowLabel::main);
}

void Windows::on_tray_click(TrayButton button) {
  if (button == TrayButton::left) (void)restore_main_window();
}

void Windows::on_tray_menu(std::string_view item_id) {
  if (item_id == "restore") {
    (void)restore_main_window();
  } else if (item_id == "quit" && host_) {
    // When the loop cannot take the exit, exit_now ends the process and does not return.
    if (host_->request_exit(0)) return;
    std::fputs("[tray] the event loop did not take the exit request; ending at once\n", stderr);
    host_->exit_now(0);
  }
}

void Windows::on_tray_pointer_over(double x, double y) {
  if (!download_active_ || !download_active_()) {
    hide_tray_status_window();
    return;
  }
  // g is the value after this hover's own bump, taken before the host checks, so even a hover
  // showing nothing supersedes earlier auto-hides.
  const std::uint64_t g = generation_.fetch_add(1) + 1;
  if (!host_ || !host_->exists(WindowLabel::tray_status)) return;
  const Point at = tray_status_position(x, y, host_->scale_factor(WindowLabel::tray_status),
                                        host_->monitor(WindowLabel::tray_status));
  (void)host_->move_physical(WindowLabel::tray_status, at);
  (void)host_->show(WindowLabel::tray_status);
  // The closure captures this, so Windows must outlive the host's scheduled work.
  host_->run_after(kAutoHideDelay, [this, g] {
    // A later show or hide has taken over; this auto-hide is stale.
    if (generation_.load() == g) hide_tray_status_window();
  });
}

void Windows::on_tray_pointer_leave() {
  // No generation check here, so the hide runs after the delay even if the pointer has come back.
  if (host_) host_->run_after(kLeaveHideDelay, [this] { hide_tray_status_window(); });
}

std::optional<Result<Json>> Windows::handle_window_message(std::string_view name) {
  if (!name.starts_with(kWindowMessagePrefix)) return std::nullopt;
  const std::string_view op = name.substr(kWindowMessagePrefix.size());
  if (op == "app_version") return Json(std::string(kAppVersion));
  if (op == "close") {
    on_close_requested(WindowLabel::main);
    return Json(nullptr);
  }
  if (op == "start_drag" || op == "toggle_maximize") {
    if (!host_ || !host_->exists(WindowLabel::main)) return fail(std::string(kNoMainWindowText));
    const Status done = op == "start_drag" ? host_->start_drag() : host_->toggle_maximize();
    if (!done) return fail(done.error());
    return Json(nullptr);
  }
  return fail("Command " + std::string(name) + " not found");
}

}  // namespace ironvale::shell
