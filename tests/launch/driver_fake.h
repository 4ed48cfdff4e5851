/*
 * Stands in for the real desktop and clock when the automatic login runs in tests. Time is
 * FakeClock::elapsed: sleeps advance it, the desktop reads it to decide whether the window is
 * shown, and the Logs watcher jumps it forward to a matching write or to the end of its wait. The
 * public fields above "what happened" are set by a test before the run, and the ones below are
 * read after it. Key presses and Unicode characters reach the login field only while the scripted
 * window holds the foreground, and the modifiers held through send_key shape what a press adds. An
 * Enter carrying expected_password schedules a connection.log write 300 ms later, which a later
 * Logs wait can consume.
 */
#pragma once
// A scripted desktop for the automatic login: a client window that shows at a given time, a
// foreground that can be refused or stolen, a login field that collects what the keys type,
// and a Logs folder whose writes happen at given times. Time is virtual: sleeping moves it.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "launch/driver.h"

namespace ironvale::testing {

using namespace std::chrono_literals;
using platform::LayoutKey;
using platform::ScreenPoint;
using platform::ScreenRect;
using platform::WindowId;

class FakeClock : public launch::DriverClock {
 public:
  // The steady_clock epoch plus elapsed, so it moves only through sleeps and watcher jumps.
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point(elapsed); }
  void sleep(std::chrono::milliseconds pause) override {
    sleeps.push_back(pause);
    elapsed += pause;
  }
  // Stays false when stop_at is empty; otherwise true from the moment elapsed reaches it.
  bool stop_requested() override { return stop_at && elapsed >= *stop_at; }

  std::chrono::milliseconds elapsed{0};
  std::vector<std::chrono::milliseconds> sleeps;
  std::optional<std::chrono::milliseconds> stop_at;
};

class FakeDesktop : public platform::ClientDesktop {
 public:
  // Holds the clock by reference, so the clock must outlive the desktop and its watchers.
  explicit FakeDesktop(FakeClock& clock) : clock_(clock) {}

  // --- the script ---
  std::uint32_t pid = 4242;
  WindowId window = 0x1A2B;
  std::optional<std::chrono::milliseconds> shows_at = 0ms;  // nullopt: never
  bool only_by_watch = false;        // enumeration never finds it; the window events do
  bool closed = false;               // the client has ended (window gone too)
  int refuse_focus = 0;              // bring_to_foreground calls that fail; -1: all
  // Compared with keys_typed, the count of keys delivered to the window.
  std::optional<std::size_t> steal_after;  // keys typed before another window takes the foreground
  bool steal_for_good = false;       // and keeps it against every refocus
  ScreenRect rect{100, 100, 900, 700};
  int unstable_passes = 0;           // window_rect answers that move before it settles
  ScreenRect client{108, 130, 892, 690};
  bool logs = true;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> writes;  // Logs writes
  std::optional<std::int64_t> gluexml_time;  // last-write time of Logs/GlueXML.log
  // Returned by file_time_now; tests set gluexml_time at or above it, or below it, to choose the
  // readiness path.
  std::int64_t start_file_time = 1'000;
  std::string expected_password;
  int connect_on_enter = 1;          // the Enter that connects; 0: none
  std::set<std::uint16_t> without_scan_code;
  // A send call for the named virtual key fails with "denegado" and records nothing.
  std::optional<std::uint16_t> fail_down, fail_up, fail_press;
  bool fail_unicode = false, fail_click = false;
  ScreenPoint cursor_at{5, 7};

  // --- what happened ---
  std::vector<std::string> events;
  std::string field;                 // what the focused login field holds
  std::vector<std::string> submitted;
  int watch_begun = 0, watch_ended = 0, watchers = 0;
  std::size_t keys_typed = 0;

  // Scan codes are the virtual key plus 0x100, so send_key can subtract back to the key, and no
  // key gets 0, which scan_code returns for a key listed in without_scan_code.
  static std::uint32_t code_of(std::uint16_t vk) { return 0x100u + vk; }

  // Enumeration misses the window when only_by_watch is set, before it is shown, or for another
  // process; 0 means not found.
  WindowId find_client_window(std::uint32_t p) override { return !only_by_watch && shown() && p == pid ? window : 0; }
  bool window_passes(WindowId w, std::uint32_t p) override { return w == window && p == pid && shown(); }
  // Ignores shows_at: the window counts as existing until closed is set.
  bool is_window(WindowId w) override { return w == window && !closed; }
  void begin_window_watch(std::uint32_t) override { ++watch_begun; }
  // Unlike enumeration, this ignores only_by_watch, so a window hidden from enumeration is found
  // here once shown.
  WindowId take_watched_window() override { return shown() ? window : 0; }
  void end_window_watch() override { ++watch_ended; }
  void pump_messages() override {}
  WindowId foreground_window() override { return foreground_; }
  // Records "focus" even when refused. A positive refuse_focus refuses and counts down, so 2 lets
  // the third call win; a negative one never changes and refuses every call. Without a refusal,
  // focus taken by a steal that is not for good is won back here.
  void bring_to_foreground(WindowId w) override {
    events.push_back("focus");
    if (refuse_focus != 0 || (stolen_ && steal_for_good)) {
      if (refuse_focus > 0) --refuse_focus;
      return;
    }
    if (w == window && shown()) foreground_ = w;
  }
  std::optional<ScreenRect> window_rect(WindowId w) override {
    if (!window_passes(w, pid)) return std::nullopt;
    // Each moving pass widens the right edge by the passes still left plus one, so consecutive
    // answers differ: with 3 and right 900, the answers are 903, 902, 901, and then 900 from then
    // on.
    if (unstable_passes > 0) {
      --unstable_passes;
      return ScreenRect{rect.left, rect.top, rect.right + unstable_passes + 1, rect.bottom};
    }
    return rect;
  }
  std::optional<ScreenRect> client_rect(WindowId w) override {
    if (!window_passes(w, pid)) return std::nullopt;
    return client;
  }
  std::uint32_t scan_code(std::uint16_t vk) override { return without_scan_code.contains(vk) ? 0 : code_of(vk); }
  // A refused key returns before recording, so it leaves no event and no change to the held state.
  // Only the held state matters here; the key itself does not reach the field.
  Status send_key(std::uint32_t code, bool up) override {
    const auto vk = static_cast<std::uint16_t>(code - 0x100);
    if ((up ? fail_up : fail_down) == vk) return fail("denegado");
    events.push_back(std::string(up ? "up " : "down ") + name(vk));
    held_[vk] = !up;
    return {};
  }
  // Recorded first, then handed to the field only if the window has the foreground.
  Status send_key_press(std::uint32_t code) override {
    const auto vk = static_cast<std::uint16_t>(code - 0x100);
    if (fail_press == vk) return fail("denegado");
    events.push_back("press " + name(vk));
    key_reaches_client(vk);
    return {};
  }
  // Letters map to their uppercase key, with capitals setting the flag the tests see as Shift; the
  // '@' entry comes out in the tests as Ctrl and Alt around '2'. Characters with no entry return
  // nullopt, and the tests show such characters sent through send_unicode.
  std::optional<LayoutKey> layout_key(char32_t c) override {
    if (c >= 'a' && c <= 'z') return LayoutKey{static_cast<std::uint16_t>(c - 'a' + 'A')};
    if (c >= 'A' && c <= 'Z') return LayoutKey{static_cast<std::uint16_t>(c), true};
    if (c >= '0' && c <= '9') return LayoutKey{static_cast<std::uint16_t>(c)};
    if (c == '!') return LayoutKey{'1', true};
    if (c == '@') return LayoutKey{'2', false, true, true};
    if (c == ' ') return LayoutKey{0x20};
    return std::nullopt;
  }
  Status send_unicode(char32_t c) override {
    if (fail_unicode) return fail("denegado");
    char hex[16];
    // Prints at least four uppercase hex digits, so a character past U+FFFF shows five.
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
    events.push_back(std::string("unicode ") + hex);
    if (delivered()) append_utf8(field, c);
    return {};
  }
  std::optional<ScreenPoint> cursor() override { return cursor_at; }
  void move_cursor(ScreenPoint p) override {
    cursor_at = p;
    events.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  Status click_left() override {
    if (fail_click) return fail("denegado");
    events.push_back("click");
    return {};
  }
  // Returns nullptr when logs is off or the folder is not named Logs, so the driver gets no
  // watcher.
  std::unique_ptr<platform::LogsWatcher> open_logs_watcher(const fs::path& folder) override {
    if (!logs || folder.filename() != "Logs") return nullptr;
    ++watchers;
    return std::make_unique<Watcher>(*this);
  }
  std::int64_t file_time_now() override { return start_file_time; }
  // Only GlueXML.log has a write time, and only when gluexml_time is set.
  std::optional<std::int64_t> file_write_time(const fs::path& file) override {
    if (!logs || file.filename() != "GlueXML.log") return std::nullopt;
    return gluexml_time;
  }

  // The key events alone, without focus calls and cursor moves.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e != "focus") out.push_back(e);
    return out;
  }

 private:
  class Watcher : public platform::LogsWatcher {
   public:
    // Writes scheduled before the watcher opened are never reported by it.
    explicit Watcher(FakeDesktop& d) : desktop_(d), opened_(d.clock_.elapsed) {}
    // Takes the first unseen write whose name matches ignoring ASCII case and whose time falls
    // between the opening and the end of the limit. It marks that write seen, so each write is
    // reported once, and moves the clock to the write's time, never backwards. With no match, the
    // clock jumps to the end of the limit. For example, a watcher opened at 0 with a GlueXML.log
    // write at 100 ms: a 5 s wait begun at 20 ms returns true with the clock at 100 ms, and a
    // second wait finds nothing and leaves the clock at 5.1 s.
    bool wait_for_file_write(std::string_view name, std::chrono::milliseconds limit) override {
      const auto until = desktop_.clock_.elapsed + limit;
      for (std::size_t i = 0; i < desktop_.writes.size(); ++i) {
        const auto& [file, at] = desktop_.writes[i];
        if (ascii_lower(file) != ascii_lower(name) || at < opened_ || at > until || seen_.contains(i)) continue;
        seen_.insert(i);
        desktop_.clock_.elapsed = std::max(desktop_.clock_.elapsed, at);
        return true;
      }
      desktop_.clock_.elapsed = until;
      return false;
    }

   private:
    FakeDesktop& desktop_;
    std::chrono::milliseconds opened_;
    std::set<std::size_t> seen_;
  };

  // Closed wins over shows_at, and an empty shows_at means never.
  bool shown() const { return !closed && shows_at && clock_.elapsed >= *shows_at; }
  // Counts only keys that reach the window. The key whose count equals steal_after is still
  // delivered; only afterwards does the foreground move to another id, and only once. With
  // steal_after 3 and "abcdefgh", the field keeps "abc".
  bool delivered() {
    if (foreground_ != window) return false;
    // The player clicks another window right after this key.
    if (++keys_typed == steal_after && !stolen_) {
      stolen_ = true;
      foreground_ = 0x999;
    }
    return true;
  }
  // Enter submits the field as it stands and may schedule the connection. Del clears only right
  // after Ctrl+A, and any other key cancels the selection. Ctrl+Alt+2 adds '@', letters are
  // lowercase unless Shift is held, Shift+1 adds '!', digits and space go in as they are, and
  // other keys add nothing.
  void key_reaches_client(std::uint16_t vk) {
    if (!delivered()) return;
    if (vk == platform::vk::enter) {
      submitted.push_back(field);
      ++enters_;
      // Enters are counted from the first one on, so with 2 only the second and later ones
      // connect, and only when the field equals expected_password.
      if (connect_on_enter != 0 && enters_ >= connect_on_enter && field == expected_password)
        writes.emplace_back("connection.log", clock_.elapsed + 300ms);
      return;
    }
    if (vk == platform::vk::del) {
      if (selected_) field.clear();
      selected_ = false;
      return;
    }
    if (vk == 'A' && held_[platform::vk::control] && !held_[platform::vk::alt]) {
      selected_ = true;
      return;
    }
    selected_ = false;
    const bool shift = held_[platform::vk::shift];
    if (held_[platform::vk::control] && held_[platform::vk::alt]) {
      if (vk == '2') field += '@';
    } else if (vk >= 'A' && vk <= 'Z') {
      field += static_cast<char>(shift ? vk : std::tolower(vk));
    } else if (vk == '1' && shift) {
      field += '!';
    } else if ((vk >= '0' && vk <= '9') || vk == 0x20) {
      field += static_cast<char>(vk);
    }
  }
  // Named keys get a word; any other key prints as its code taken as one character, so the 'a' key
  // shows as "A".
  static std::string name(std::uint16_t vk) {
    static const std::map<std::uint16_t, std::string> names{
        {platform::vk::shift, "shift"}, {platform::vk::control, "ctrl"}, {platform::vk::alt, "alt"},
        {platform::vk::enter, "enter"}, {platform::vk::del, "del"}, {0x20, "space"}};
    if (auto it = names.find(vk); it != names.end()) return it->second;
    return std::string(1, static_cast<char>(vk));
  }

  FakeClock& clock_;
  WindowId foreground_ = 0;
  bool stolen_ = false;
  bool selected_ = false;
  int enters_ = 0;
  // Unseen keys read as not held, because operator[] inserts false.
  std::map<std::uint16_t, bool> held_;
};

}  // namespace ironvale::testing
