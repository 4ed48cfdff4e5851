#pragma once
// The task runtime: a pool of workers for "task" commands and other short work, a thread of
// its own for each long job (the download job, the automatic login), and blocking sections.
//
// A worker that enters run_blocking stops counting as one of the pool's workers: the pool
// starts a replacement so that scans, process waits and network requests never starve the
// commands behind them. Whatever the runtime started, its destructor waits for.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>

namespace ironvale::shell {

class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t workers = 4);
  // Asks every job to stop, then waits for every job, task and blocking section.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Starts `task` on a worker. Tasks should not wait for long outside run_blocking.
  void spawn(std::function<void()> task);

  // Starts a long-lived job on a thread of its own. Its stop token is raised when the runtime
  // ends, so a job that may run for hours can wind down instead of holding the exit.
  //
  // A job that sleeps on a wait of its own (a paused download) passes `on_stop` to be woken:
  // the ending runtime calls it once, on its own thread, while the job is still running. This
  // stands in for a std::stop_callback in the job, whose unregistration can hang with GCC 12's
  // libstdc++ when the callback is running at that moment.
  void start_job(std::function<void(std::stop_token)> job, std::function<void()> on_stop = {});

  // Runs `work` that may block for long and returns its result. On a worker of this runtime
  // the pool replaces that worker for as long as the work lasts; elsewhere (a job's thread, the
  // main thread) the work simply runs on the calling thread.
  template <typename F>
  auto run_blocking(F&& work) -> std::invoke_result_t<F&> {
    if (!enter_blocking()) return work();
    struct Leave {
      TaskRuntime* runtime;
      ~Leave() { runtime->leave_blocking(); }
    } leave{this};
    return work();
  }

  // Blocks until no task, job or blocking section is left.
  void wait_idle();

  // The number of worker threads alive now (the pool plus replacements for blocked workers).
  std::size_t worker_threads();

 private:
  struct Thread {
    std::thread thread;
    bool done = false;
    std::function<void()> on_stop;  // jobs only
  };

  bool enter_blocking();
  void leave_blocking();
  void add_worker_locked();
  void reap_locked(std::list<Thread>& threads);
  void worker_loop(Thread* self);
  void finished_one_locked();
  void wake_stopping_jobs();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::list<Thread> workers_;
  std::list<Thread> jobs_;
  std::stop_source stop_;
  std::size_t target_ = 0;   // workers that must be free to take tasks
  std::size_t live_ = 0;     // worker threads not yet retired
  std::size_t blocked_ = 0;  // workers inside run_blocking
  std::size_t active_ = 0;   // queued and running tasks, and running jobs
  bool stopping_ = false;
};

}  // namespace ironvale::shell
