#pragma once
// The process-wide state a download job shares with its control commands and the tray.
// There is never more than one job; App owns the one instance.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include "common/result.h"

namespace ironvale::download {

inline constexpr std::string_view kCancelledText = "Descarga cancelada por el usuario.";
inline constexpr std::string_view kNoDownloadText = "No hay ninguna descarga en curso.";

class DownloadFlags {
 public:
  // The running flag goes from clear to set; false when a job already runs.
  bool try_start();
  // A job starts: clears paused and cancel, wakes every waiter, sets the download-active flag.
  void begin_job();
  // The client of a job could not be built: everything try_start/begin_job set is cleared.
  void abort_start();
  // The job ends. The running flag is released last so that the next start sees all of it.
  void end_job();

  bool running() const { return running_.load(std::memory_order_acquire); }
  // Read by the tray to decide whether hovering shows the progress card.
  bool active() const { return active_.load(std::memory_order_acquire); }
  bool paused() const { return paused_.load(std::memory_order_acquire); }
  bool cancel_requested() const { return cancel_.load(std::memory_order_acquire); }

  // The control commands: each fails with kNoDownloadText while no job runs.
  Status pause();
  Status resume();
  Status cancel();

  // The job's wait point: returns at once unless paused; fails with kCancelledText once a
  // cancel is requested. A resume or cancel raised after the flags were read is never lost,
  // because both are checked and the wait begins under the same lock the raiser takes.
  Status wait_if_paused();

 private:
  void raise_resume_signal();

  std::atomic<bool> running_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> active_{false};
  std::mutex mutex_;
  std::condition_variable resume_signal_;
};

}  // namespace ironvale::download
