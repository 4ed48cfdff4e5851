#pragma once
// The task runtime: a fixed pool of workers for "task" commands and background jobs, and a
// growing pool for work that blocks (file scans, process waits), so a long scan never starves
// the workers. wait_idle() lets the headless runner exit only when nothing is left running.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace ironvale::shell {

class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t workers = 4);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Starts `task` on a worker.
  void spawn(std::function<void()> task);

  // Runs `work` on a blocking-pool thread and waits for its result.
  template <typename F>
  auto run_blocking(F&& work) -> decltype(work()) {
    using R = decltype(work());
    std::packaged_task<R()> job(std::forward<F>(work));
    auto result = job.get_future();
    start_blocking([&job] { job(); });
    return result.get();
  }

  // Blocks until no spawned task and no blocking work is left.
  void wait_idle();

 private:
  void start_blocking(std::function<void()> work);
  void worker_loop();
  void finished_one();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t active_ = 0;  // queued + running tasks and blocking jobs
  bool stopping_ = false;
};

}  // namespace ironvale::shell
