#include "download/flags.h"

namespace ironvale::download {

bool DownloadFlags::try_start() {
  bool expected = false;
  return running_.compare_exchange_strong(expected, true, std::memory_order_acq_rel, std::memory_order_acquire);
}

void DownloadFlags::begin_job() {
  paused_.store(false, std::memory_order_release);
  cancel_.store(false, std::memory_order_release);
  raise_resume_signal();
  active_.store(true, std::memory_order_release);
}

void DownloadFlags::abort_start() {
  active_.store(false, std::memory_order_release);
  paused_.store(false, std::memory_order_release);
  running_.store(false, std::memory_order_release);
}

void DownloadFlags::end_job() {
  active_.store(false, std::memory_order_release);
  // Cleared before the running flag: a pause aimed at the next job must not be wiped out
  // by the end of this one.
  paused_.store(false, std::memory_order_release);
  running_.store(false, std::memory_order_release);
}

Status DownloadFlags::pause() {
  if (!running()) return fail(std::string(kNoDownloadText));
  paused_.store(true, std::memory_order_release);
  return {};
}

Status DownloadFlags::resume() {
  if (!running()) return fail(std::string(kNoDownloadText));
  paused_.store(false, std::memory_order_release);
  raise_resume_signal();
  return {};
}

Status DownloadFlags::cancel() {
  if (!running()) return fail(std::string(kNoDownloadText));
  cancel_.store(true, std::memory_order_release);
  raise_resume_signal();
  return {};
}

void DownloadFlags::raise_resume_signal() {
  // Taking the lock orders this signal after any waiter's check of the flags: the waiter
  // either sees the new flags or is already waiting when the notification comes.
  std::lock_guard lock(mutex_);
  resume_signal_.notify_all();
}

Status DownloadFlags::wait_if_paused() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (cancel_.load(std::memory_order_acquire)) return fail(std::string(kCancelledText));
    if (!paused_.load(std::memory_order_acquire)) return {};
    resume_signal_.wait(lock);
  }
}

}  // namespace ironvale::download
