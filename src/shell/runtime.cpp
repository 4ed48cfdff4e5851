#include "shell/runtime.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

namespace ironvale::shell {

namespace {

// The runtime whose worker the current thread is, so run_blocking knows whom to tell, and
// whether that worker is already counted as blocked (run_blocking inside run_blocking).
thread_local TaskRuntime* current_runtime = nullptr;
thread_local bool current_blocked = false;

// Work that throws must not take the process down from a thread nobody waits on.
void run_guarded(const char* what, const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[runtime] %s: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "[runtime] %s: unknown exception\n", what);
  }
}

}  // namespace

TaskRuntime::TaskRuntime(std::size_t workers) : target_(workers == 0 ? 1 : workers) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < target_; ++i) add_worker_locked();
}

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.request_stop();
  wake_.notify_all();
  wake_stopping_jobs();
  // Workers stay until nothing is queued or running, jobs included: a job winding down may
  // still hand tasks to the pool, and a task may start a job or a replacement worker in turn.
  // So both lists are drained, again and again, until both stay empty.
  for (;;) {
    std::list<Thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.splice(threads.end(), jobs_);
      threads.splice(threads.end(), workers_);
    }
    if (threads.empty()) break;
    for (auto& t : threads) t.thread.join();
  }
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    ++active_;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskRuntime::start_job(std::function<void(std::stop_token)> job, std::function<void()> on_stop) {
  std::unique_lock lock(mutex_);
  reap_locked(jobs_);
  Thread& slot = jobs_.emplace_back();
  slot.on_stop = std::move(on_stop);
  ++active_;
  try {
    slot.thread = std::thread([this, &slot, job = std::move(job), token = stop_.get_token()] {
      run_guarded("job", [&] { job(token); });
      std::lock_guard lock(mutex_);
      slot.done = true;
      finished_one_locked();
    });
  } catch (const std::system_error&) {
    jobs_.pop_back();
    finished_one_locked();
    throw;
  }
  // Started by a task while the runtime winds down: the ending runtime may have called the
  // hooks already, so this job's hook is taken out here, under the lock, before the destructor
  // can move the slot away to join it.
  if (stopping_) {
    std::function<void()> hook = std::exchange(slot.on_stop, {});
    lock.unlock();
    if (hook) run_guarded("job stop", hook);
  }
}

void TaskRuntime::wake_stopping_jobs() {
  // Taken out under the lock and called outside it: a hook may take locks of its own (the
  // download flags), and each runs at most once. A job may end while its hook runs, so what a
  // hook touches must outlive the runtime, as the job's own references do.
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(mutex_);
    for (auto& j : jobs_)
      if (!j.done && j.on_stop) hooks.push_back(std::exchange(j.on_stop, {}));
  }
  for (auto& hook : hooks) run_guarded("job stop", hook);
}

void TaskRuntime::reap_locked(std::list<Thread>& threads) {
  // A thread marks itself done under the lock as its very last use of the runtime, so joining
  // it here cannot wait for the lock we hold.
  for (auto it = threads.begin(); it != threads.end();) {
    if (it->done) {
      it->thread.join();
      it = threads.erase(it);
    } else {
      ++it;
    }
  }
}

void TaskRuntime::add_worker_locked() {
  reap_locked(workers_);
  Thread& slot = workers_.emplace_back();
  try {
    slot.thread = std::thread([this, &slot] { worker_loop(&slot); });
    ++live_;
  } catch (const std::system_error&) {
    // No thread to be had: the work still runs, only without a replacement.
    workers_.pop_back();
  }
}

bool TaskRuntime::enter_blocking() {
  if (current_runtime != this || current_blocked) return false;
  current_blocked = true;
  std::lock_guard lock(mutex_);
  ++blocked_;
  if (live_ - blocked_ < target_) add_worker_locked();
  return true;
}

void TaskRuntime::leave_blocking() {
  current_blocked = false;
  std::lock_guard lock(mutex_);
  --blocked_;
}

void TaskRuntime::worker_loop(Thread* self) {
  current_runtime = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run_guarded("task", task);
      task = nullptr;  // what the task captured goes before the runtime counts it finished
      lock.lock();
      finished_one_locked();
      continue;
    }
    // A replacement whose blocked worker came back is surplus: it retires when idle.
    if ((stopping_ && active_ == 0) || live_ - blocked_ > target_) break;
    wake_.wait(lock);
  }
  --live_;
  self->done = true;
}

void TaskRuntime::finished_one_locked() {
  if (--active_ != 0) return;
  idle_.notify_all();
  if (stopping_) wake_.notify_all();
}

void TaskRuntime::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return active_ == 0; });
}

std::size_t TaskRuntime::worker_threads() {
  std::lock_guard lock(mutex_);
  return live_;
}

}  // namespace ironvale::shell
