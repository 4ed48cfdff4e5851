#include "shell/runtime.h"

namespace ironvale::shell {

TaskRuntime::TaskRuntime(std::size_t workers) {
  if (workers == 0) workers = 1;
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    ++active_;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskRuntime::start_blocking(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    ++active_;
  }
  // A thread of its own: blocking work may wait for minutes and must not hold a worker.
  std::thread([this, work = std::move(work)] {
    work();
    finished_one();
  }).detach();
}

void TaskRuntime::finished_one() {
  std::lock_guard lock(mutex_);
  if (--active_ == 0) idle_.notify_all();
}

void TaskRuntime::worker_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    finished_one();
  }
}

void TaskRuntime::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return active_ == 0; });
}

}  // namespace ironvale::shell
