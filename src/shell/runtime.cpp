#include "shell/runtime.h"

#include <cstdio>
#include <exception>
#include <system_error>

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
  // Workers stay until nothing is queued or running, jobs included: a job winding down may
  // still hand tasks to the pool. A task may start a job or a replacement worker in turn, so
  // both lists are drained until they stay empty.
  for (;;) {
    std::list<Thread> jobs;
    {
      std::lock_guard lock(mutex_);
      jobs.splice(jobs.end(), jobs_);
    }
    if (jobs.empty()) break;
    for (auto& j : jobs) j.thread.join();
  }
  for (;;) {
    std::list<Thread> workers;
    {
      std::lock_guard lock(mutex_);
      workers.splice(workers.end(), workers_);
    }
    if (workers.empty()) break;
    for (auto& w : workers) w.thread.join();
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

void TaskRuntime::start_job(std::function<void(std::stop_token)> job) {
  std::lock_guard lock(mutex_);
  reap_locked(jobs_);
  Thread& slot = jobs_.emplace_back();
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
