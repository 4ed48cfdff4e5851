#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/bridge.h"
#include "shell/runtime.h"

namespace ironvale {
namespace {

using namespace std::chrono_literals;

// A gate that work waits behind until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void wait_for_waiters(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= n; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// Far beyond any scheduling delay; only reached when the runtime has no thread left to answer.
constexpr auto kAnswerLimit = 10s;

TEST(TaskRuntime, BlockedWorkersAndLongJobsNeverStarveANewTask) {
  shell::TaskRuntime runtime(2);
  Gate gate;
  for (int i = 0; i < 4; ++i) runtime.start_job([&](std::stop_token) { gate.wait(); });
  for (int i = 0; i < 3; ++i) runtime.spawn([&] { runtime.run_blocking([&] { gate.wait(); }); });
  gate.wait_for_waiters(7);
  EXPECT_EQ(runtime.worker_threads(), 5u);  // two free workers beside the three blocked ones

  std::promise<std::thread::id> answered;
  runtime.spawn([&] { answered.set_value(std::this_thread::get_id()); });
  auto answer = answered.get_future();
  EXPECT_EQ(answer.wait_for(kAnswerLimit), std::future_status::ready);
  gate.open();
  runtime.wait_idle();
}

TEST(TaskRuntime, StateQueriesAndAStalledTaskLeaveTheNextCommandAnswered) {
  // The page's load: the three state queries and an update download stall in blocking work on
  // a pool of four, and http_get_json still gets its answer.
  shell::TaskRuntime runtime(4);
  shell::Bridge bridge(runtime);
  Gate gate;
  bridge.add({"stalls", {}, shell::Mode::task, [&](const Json&) -> Result<Json> {
                runtime.run_blocking([&] { gate.wait(); });
                return nullptr;
              }});
  bridge.add({"quick", {}, shell::Mode::task, [](const Json&) -> Result<Json> { return "ok"; }});
  std::atomic<int> stalled_replies{0};
  for (int i = 0; i < 4; ++i) bridge.call("stalls", Json::object(), [&](Result<Json>) { ++stalled_replies; });
  gate.wait_for_waiters(4);
  std::promise<Result<Json>> quick;
  bridge.call("quick", Json::object(), [&](Result<Json> r) { quick.set_value(std::move(r)); });
  auto answer = quick.get_future();
  ASSERT_EQ(answer.wait_for(kAnswerLimit), std::future_status::ready);
  EXPECT_EQ(answer.get(), Result<Json>("ok"));
  gate.open();
  runtime.wait_idle();
  EXPECT_EQ(stalled_replies, 4);
}

TEST(TaskRuntime, TheDestructorWaitsForEverythingItStarted) {
  // Repeated so that a thread left touching the runtime after it is gone is caught by the
  // sanitizers (a freed mutex) even when the timing hides it from the plain build.
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> done{0};
    auto runtime = std::make_unique<shell::TaskRuntime>(2);
    runtime->spawn([&, rt = runtime.get()] {
      rt->run_blocking([&] { ++done; });
      rt->spawn([&] { ++done; });  // a task started by a task
    });
    runtime->start_job([&, rt = runtime.get()](std::stop_token) {
      rt->spawn([&] { ++done; });  // a job hands work to the pool
      ++done;
    });
    runtime.reset();
    ASSERT_EQ(done, 4) << "round " << round;
  }
}

TEST(TaskRuntime, ALongJobIsAskedToStopWhenTheRuntimeEnds) {
  std::atomic<bool> stopped{false};
  {
    shell::TaskRuntime runtime(1);
    std::promise<void> started;
    runtime.start_job([&](std::stop_token stop) {
      started.set_value();
      // Polled: a stop callback (condition_variable_any's stop-token wait) can lose its
      // wake-up with GCC 12's libstdc++, which hung this check under Wine.
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
      stopped = stop.stop_requested();
    });
    started.get_future().wait();
  }
  EXPECT_TRUE(stopped);
}

TEST(TaskRuntime, TheEndingRuntimeWakesJobsThroughTheirStopHooks) {
  // Jobs asleep on waits of their own; one is started by a task while the runtime winds down.
  struct Sleeper {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
    int hook_calls = 0;
    void wake() {
      std::lock_guard lock(mutex);
      woken = true;
      ++hook_calls;
      cv.notify_all();
    }
    void sleep() {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return woken; });
    }
  };
  for (int round = 0; round < 20; ++round) {
    Sleeper early, late;
    {
      shell::TaskRuntime runtime(1);
      std::promise<void> started;
      runtime.start_job(
          [&](std::stop_token) {
            started.set_value();
            early.sleep();
          },
          [&] { early.wake(); });
      started.get_future().wait();
      runtime.spawn([&] {
        // Runs before or after the runtime's destructor begins; either way the job is woken.
        runtime.start_job([&](std::stop_token) { late.sleep(); }, [&] { late.wake(); });
      });
    }
    EXPECT_EQ(early.hook_calls, 1) << "round " << round;
    EXPECT_LE(late.hook_calls, 1) << "round " << round;
    EXPECT_TRUE(late.woken) << "round " << round;
  }
}

TEST(TaskRuntime, WaitIdleCoversJobsAndReplacementsRetireAfterwards) {
  shell::TaskRuntime runtime(2);
  std::atomic<int> done{0};
  runtime.start_job([&](std::stop_token) {
    std::this_thread::sleep_for(20ms);
    ++done;
  });
  for (int i = 0; i < 6; ++i)
    runtime.spawn([&] {
      runtime.run_blocking([&] {
        // Nested blocking sections count once.
        runtime.run_blocking([] { std::this_thread::sleep_for(10ms); });
      });
      ++done;
    });
  runtime.wait_idle();
  EXPECT_EQ(done, 7);
  // Surplus replacements leave once they find nothing to do.
  for (int i = 0; i < 500 && runtime.worker_threads() > 2; ++i) {
    runtime.spawn([] {});
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(runtime.worker_threads(), 2u);
}

TEST(TaskRuntime, AThrowingTaskOrJobLeavesTheRuntimeWorking) {
  shell::TaskRuntime runtime(1);
  runtime.spawn([] { throw std::runtime_error("tarea"); });
  runtime.start_job([](std::stop_token) { throw std::runtime_error("trabajo"); });
  runtime.wait_idle();
  std::promise<int> after;
  runtime.spawn([&] { after.set_value(runtime.run_blocking([] { return 42; })); });
  EXPECT_EQ(after.get_future().get(), 42);
}

}  // namespace
}  // namespace ironvale
