#include "launch/driver.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

#include "common/text.h"

namespace ironvale::launch {

namespace {

using platform::ClientDesktop;
using platform::LayoutKey;
using platform::LogsWatcher;
using platform::WindowId;
namespace vk = platform::vk;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kNoWindow = "No se pudo encontrar la ventana de WoW.";
constexpr std::string_view kNoFocus = "No se pudo enfocar la ventana de WoW.";
constexpr std::string_view kCancelled = "El cliente de WoW se cerro o perdio el foco; AutoLogin cancelado.";
constexpr std::string_view kNotStable = "La ventana de login de WoW no estuvo estable para AutoLogin.";
constexpr std::string_view kNotStableRetry = "La ventana de login no quedo estable para reintentar.";
constexpr std::string_view kNoConnection = "AutoLogin no pudo conectar dentro del tiempo de seguridad.";
constexpr std::string_view kStopped = "AutoLogin detenido: el launcher se esta cerrando.";

constexpr std::string_view kConnectionSignal = "connection.log";

Status failure(std::string_view text) { return fail(std::string(text)); }

std::string no_scan_code(std::uint16_t virtual_key) {
  return "No se pudo resolver scancode para tecla " + std::to_string(virtual_key) + ".";
}

// The next scalar of UTF-8 text; a broken sequence gives U+FFFD and moves one byte on.
char32_t next_scalar(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07;
  } else {
    ++at;
    return U'\uFFFD';
  }
  if (at + length > text.size()) {
    ++at;
    return U'\uFFFD';
  }
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return U'\uFFFD';
    }
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++at;
    return U'\uFFFD';
  }
  at += length;
  return cp;
}

std::string one_decimal_seconds(Clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

class Run {
 public:
  Run(Driver& driver, const DriverInput& input)
      : desktop_(driver.desktop), clock_(driver.clock), timing_(driver.timing), log_(driver.log), input_(input),
        logs_folder_(input.client_folder / "Logs"), pandaria_(input.game == "pandaria") {}

  Status drive() {
    start_time_ = desktop_.file_time_now();
    log("proceso " + std::to_string(input_.pid) + " lanzado, iniciando autologin");

    log("esperando ventana del WoW (timeout " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timing_.window_limit).count()) + "s)...");
    window_ = wait_for_window();
    if (window_ == 0) return failure(kNoWindow);
    log("ventana encontrada (hwnd=" + window_text(window_) + ")");

    if (auto s = focus_client_window(timing_.focus_limit); !s) return s;
    if (auto s = ensure_alive_and_focused(); !s) return s;
    log("foco en ventana OK");

    if (auto s = wait_login_ready(timing_.ready_first); !s) return s;
    clock_.sleep(timing_.after_ready);
    log("login UI listo y estable con foco; iniciando tipeo");
    return attempts();
  }

 private:
  void log(std::string_view message) { log_(message); }
  bool stopped() { return clock_.stop_requested(); }
  Clock::duration since(Clock::time_point start) { return clock_.now() - start; }

  bool alive() { return input_.alive && input_.alive(); }

  // Step 2: the window by enumeration, and while it is missing, by the system's window events
  // too, so a window that shows between two polls is taken at once.
  WindowId wait_for_window() {
    if (WindowId found = desktop_.find_client_window(input_.pid)) return found;
    desktop_.begin_window_watch(input_.pid);
    struct EndWatch {
      ClientDesktop& desktop;
      ~EndWatch() { desktop.end_window_watch(); }
    } end_watch{desktop_};
    const auto start = clock_.now();
    for (;;) {
      if (stopped() || since(start) >= timing_.window_limit) return 0;
      const WindowId seen = desktop_.take_watched_window();
      if (seen != 0 && desktop_.window_passes(seen, input_.pid)) return seen;
      if (WindowId found = desktop_.find_client_window(input_.pid)) return found;
      clock_.sleep(timing_.window_poll);
    }
  }

  Status focus_client_window(milliseconds limit) {
    const auto start = clock_.now();
    for (std::size_t attempt = 0;; ++attempt) {
      if (stopped() || since(start) >= limit) return failure(kNoFocus);
      if (desktop_.foreground_window() == window_) return {};
      // A key press of our own lets the next call take the foreground from another program.
      (void)key_down(vk::alt);
      (void)key_up(vk::alt);
      desktop_.bring_to_foreground(window_);
      if (desktop_.foreground_window() == window_) return {};
      const std::size_t last = std::size(timing_.focus_pauses) - 1;
      clock_.sleep(timing_.focus_pauses[attempt < last ? attempt : last]);
    }
  }

  bool alive_and_focused() {
    return alive() && desktop_.is_window(window_) && desktop_.foreground_window() == window_;
  }

  Status ensure_alive_and_focused() {
    if (stopped()) return failure(kStopped);
    if (alive_and_focused()) return {};
    (void)focus_client_window(timing_.refocus_alive);
    if (alive_and_focused()) return {};
    return failure(kCancelled);
  }

  Status wait_login_ready(milliseconds limit) {
    const std::string_view signal = pandaria_ ? "gx.log" : "GlueXML.log";
    const std::unique_ptr<LogsWatcher> watcher = desktop_.open_logs_watcher(logs_folder_);
    if (!pandaria_) {
      // Written after the client started: the login screen is up already, and no change
      // notice would come for it any more.
      const auto written = desktop_.file_write_time(logs_folder_ / "GlueXML.log");
      if (written && *written >= start_time_) {
        log("senal: GlueXML.log ya escrito (login renderizado)");
        return {};
      }
    }
    const auto start = clock_.now();
    bool signal_seen = false;
    std::optional<platform::ScreenRect> sample;  // taken by the previous pass
    for (;;) {
      if (stopped() || since(start) >= limit) return failure(kNotStable);
      desktop_.pump_messages();
      if (!signal_seen && watcher && watcher->wait_for_file_write(signal, timing_.signal_wait)) {
        log("senal: " + std::string(signal) + " escrito (login renderizado)");
        signal_seen = true;
      }
      const bool passes = desktop_.window_passes(window_, input_.pid);
      if (signal_seen && passes) return {};
      if (!passes) {
        sample.reset();
        clock_.sleep(timing_.ready_pass);
        continue;
      }
      if (desktop_.foreground_window() != window_) {
        sample.reset();
        clock_.sleep(timing_.ready_pass);
        if (desktop_.foreground_window() != window_) (void)focus_client_window(timing_.refocus_ready);
        continue;
      }
      const auto rect = desktop_.window_rect(window_);
      if (rect && sample && *sample == *rect) {
        log("login UI estable tras " + one_decimal_seconds(since(start)) + "s");
        return {};
      }
      sample = rect;
      clock_.sleep(timing_.ready_pass);
    }
  }

  Status attempts() {
    const auto deadline = clock_.now() + timing_.safety;
    bool account_fallback = false;
    for (;;) {
      if (stopped()) return failure(kStopped);
      if (clock_.now() >= deadline) return failure(kNoConnection);
      const std::unique_ptr<LogsWatcher> watcher = desktop_.open_logs_watcher(logs_folder_);
      if (pandaria_ && account_fallback) {
        if (auto s = click_at_height(timing_.account_click_height); !s) return s;
        clock_.sleep(timing_.key_pause);
        if (auto s = clear_field(); !s) return s;
        log("(fallback) tipeando usuario");
        if (auto s = type_text(*input_.username); !s) return s;
        clock_.sleep(timing_.key_pause);
        if (auto s = click_at_height(timing_.password_click_height); !s) return s;
        clock_.sleep(timing_.key_pause);
        if (auto s = clear_field(); !s) return s;
      }
      log("(evento) tipeando password");
      if (auto s = type_text(*input_.password); !s) return s;
      clock_.sleep(timing_.key_pause);
      if (auto s = press_key(vk::enter); !s) return s;
      if (watcher && watcher->wait_for_file_write(kConnectionSignal, timing_.connection_wait)) {
        log("conexion detectada");
        return {};
      }
      log("sin conexion; esperando estabilidad para reintentar");
      if (!wait_login_ready(timing_.ready_retry)) return failure(kNotStableRetry);
      if (auto s = ensure_alive_and_focused(); !s) return s;
      if (pandaria_) {
        account_fallback = true;
      } else if (auto s = clear_field(); !s) {
        return s;
      }
    }
  }

  Result<std::uint32_t> scan_code(std::uint16_t virtual_key) {
    const std::uint32_t code = desktop_.scan_code(virtual_key);
    if (code == 0) return fail(no_scan_code(virtual_key));
    return code;
  }

  Status send_one(std::uint16_t virtual_key, bool up) {
    const auto code = scan_code(virtual_key);
    if (!code) return fail(code.error());
    if (auto s = desktop_.send_key(*code, up); !s) return fail((up ? "SendInput key up: " : "SendInput key down: ") + s.error());
    return {};
  }
  Status key_down(std::uint16_t virtual_key) { return send_one(virtual_key, false); }
  Status key_up(std::uint16_t virtual_key) { return send_one(virtual_key, true); }

  Status press_key(std::uint16_t virtual_key) {
    if (auto s = ensure_alive_and_focused(); !s) return s;
    const auto code = scan_code(virtual_key);
    if (!code) return fail(code.error());
    if (auto s = desktop_.send_key_press(*code); !s) return fail("SendInput: " + s.error());
    return {};
  }

  Status send_unicode(char32_t character) {
    if (auto s = desktop_.send_unicode(character); !s) return fail("SendInput unicode: " + s.error());
    return {};
  }

  // The key with the modifiers its layout asks for. Whatever was pressed is released again
  // even when a later step fails, so no modifier stays down on the player's desktop; the first
  // failure is the one reported.
  Status press_with_modifiers(const LayoutKey& key) {
    Status outcome;
    bool control = false, alt = false;
    if (key.control) {
      outcome = key_down(vk::control);
      control = outcome.has_value();
    }
    if (outcome && key.alt) {
      outcome = key_down(vk::alt);
      alt = outcome.has_value();
    }
    if (outcome) {
      if (key.shift) {
        outcome = key_down(vk::shift);
        if (outcome) {
          outcome = press_key(key.virtual_key);
          if (auto s = key_up(vk::shift); !s && outcome) outcome = s;
        }
      } else {
        outcome = press_key(key.virtual_key);
      }
    }
    if (alt) {
      if (auto s = key_up(vk::alt); !s && outcome) outcome = s;
    }
    if (control) {
      if (auto s = key_up(vk::control); !s && outcome) outcome = s;
    }
    return outcome;
  }

  Status type_text(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
      const char32_t character = next_scalar(text, at);
      if (auto s = ensure_alive_and_focused(); !s) return s;
      if (character > 0xFFFF) {
        if (auto s = send_unicode(character); !s) return s;
      } else if (const auto key = desktop_.layout_key(character)) {
        if (auto s = press_with_modifiers(*key); !s) return s;
      } else if (auto s = send_unicode(character); !s) {
        return s;
      }
      clock_.sleep(timing_.key_pause);
    }
    return {};
  }

  Status clear_field() {
    if (auto s = ensure_alive_and_focused(); !s) return s;
    if (auto s = press_with_modifiers(LayoutKey{.virtual_key = vk::a, .control = true}); !s) return s;
    if (auto s = press_key(vk::del); !s) return s;
    clock_.sleep(timing_.key_pause);
    return {};
  }

  Status click_at_height(double fraction) {
    const auto area = desktop_.client_rect(window_);
    if (!area || area->right - area->left <= 0) return {};
    const platform::ScreenPoint target{area->left + (area->right - area->left) / 2,
                                       area->top + scaled_height(fraction, area->bottom - area->top)};
    const auto previous = desktop_.cursor();
    desktop_.move_cursor(target);
    clock_.sleep(timing_.click_pause);
    const Status clicked = desktop_.click_left();
    clock_.sleep(timing_.click_pause);
    if (previous) desktop_.move_cursor(*previous);
    if (!clicked) return fail("SendInput: " + clicked.error());
    return {};
  }

  ClientDesktop& desktop_;
  DriverClock& clock_;
  const DriverTiming& timing_;
  const std::function<void(std::string_view)>& log_;
  const DriverInput& input_;
  const fs::path logs_folder_;
  const bool pandaria_;
  WindowId window_ = 0;
  std::int64_t start_time_ = 0;
};

}  // namespace

std::string window_text(platform::WindowId window) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(window));
  return text;
}

std::int64_t scaled_height(double fraction, std::int64_t height) {
  const double value = fraction * static_cast<double>(height);
  if (std::isnan(value)) return 0;
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  if (value <= low) return std::numeric_limits<std::int32_t>::min();
  if (value >= high) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(value);
}

bool run_autologin(Driver& driver, const DriverInput& input) {
  Run run(driver, input);
  Status outcome = run.drive();
  if (!outcome && driver.clock.stop_requested()) outcome = failure(kStopped);
  driver.log(outcome ? std::string("finalizado OK") : "ERROR: " + outcome.error());
  return outcome.has_value();
}

}  // namespace ironvale::launch
