// The shared storage worker without Qt: jobs run on its own thread in order, answers come through
// the owner's queue on the owner's thread, and closing finishes every job that was posted or, as
// the Windows runner closes, refuses those still waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/storage/storage_worker.h"

using namespace solv::host;

namespace {

// The owner's event loop: tasks posted from the storage thread, run by the test's thread.
class OwnerLoop {
public:
    PostToOwner poster() {
        return [this](std::function<void()> task) {
            {
                std::lock_guard lock(mutex_);
                tasks_.push_back(std::move(task));
            }
            wake_.notify_all();
        };
    }
    // Runs posted tasks until `done` holds.
    void runUntil(const std::function<bool()>& done) {
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    void runPending() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
};

struct NoStorage : HostStorage {
    bool loadOrCreateDeviceKey(std::string&, std::string&) override { return false; }
    bool readSecureSession(std::string&, bool&) override { return false; }
    bool writeSecureSession(const std::string&) override { return false; }
    bool clearSecureSession() override { return false; }
};

// Records where and in which order it ran and was answered. A gated job waits in `run` until the
// test opens its gate.
struct Log {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    bool gateOpen = true;
    bool running = false;
    void add(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
};

class RecordingJob : public StorageJob {
public:
    RecordingJob(Log& log, std::string name, std::thread::id owner, bool throws = false)
        : log_(log), name_(std::move(name)), owner_(owner), throws_(throws) {}
    void run(HostStorage&) override {
        {
            std::unique_lock lock(log_.mutex);
            log_.running = true;
            log_.changed.notify_all();
            // The deadline only ends a stuck test.
            if (!log_.changed.wait_for(lock, std::chrono::seconds(30), [this] { return log_.gateOpen; }))
                log_.gateOpen = true;
        }
        log_.add("run " + name_ + (std::this_thread::get_id() == owner_ ? " on owner" : ""));
        if (throws_) throw std::runtime_error("thrown by the job");
    }
    void refuse() override {
        log_.add("refuse " + name_ + (std::this_thread::get_id() == owner_ ? "" : " elsewhere"));
        if (opensGateWhenRefused) {
            {
                std::lock_guard lock(log_.mutex);
                log_.gateOpen = true;
            }
            log_.changed.notify_all();
        }
    }
    void answer() override {
        log_.add("answer " + name_ + (std::this_thread::get_id() == owner_ ? "" : " elsewhere"));
    }

    bool opensGateWhenRefused = false;

private:
    Log& log_;
    std::string name_;
    std::thread::id owner_;
    bool throws_;
};

TEST(StorageWorker, RunsOnItsThreadAndAnswersOnTheOwnersInOrder) {
    NoStorage storage;
    OwnerLoop loop;
    Log log;
    const auto owner = std::this_thread::get_id();
    StorageWorker worker(storage, loop.poster());
    worker.post(std::make_unique<RecordingJob>(log, "a", owner));
    worker.post(std::make_unique<RecordingJob>(log, "b", owner, /*throws=*/true));
    worker.post(std::make_unique<RecordingJob>(log, "c", owner));
    int answered = 0;
    loop.runUntil([&] {
        std::lock_guard lock(log.mutex);
        answered = 0;
        for (const auto& e : log.events) answered += e.rfind("answer", 0) == 0;
        return answered == 3;
    });
    std::vector<std::string> answers;
    for (const auto& e : log.events)
        if (e.rfind("answer", 0) == 0) answers.push_back(e);
    EXPECT_EQ(answers, (std::vector<std::string>{"answer a", "answer b", "answer c"}));
    for (const auto& e : log.events) EXPECT_EQ(e.find("on owner"), std::string::npos) << e;
}

TEST(StorageWorker, ClosingFinishesAndAnswersWhatWasPosted) {
    NoStorage storage;
    OwnerLoop loop;
    Log log;
    log.gateOpen = false;
    const auto owner = std::this_thread::get_id();
    {
        StorageWorker worker(storage, loop.poster());
        worker.post(std::make_unique<RecordingJob>(log, "held", owner));
        worker.post(std::make_unique<RecordingJob>(log, "queued", owner));
        {
            std::unique_lock lock(log.mutex);
            log.changed.wait(lock, [&] { return log.running; });
        }
        {
            std::lock_guard lock(log.mutex);
            log.gateOpen = true;
        }
        log.changed.notify_all();
    }
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"run held", "run queued", "answer held", "answer queued"}));
    // Tasks the thread posted before it ended find the worker gone and do nothing.
    loop.runPending();
    EXPECT_EQ(log.events.size(), 4u);
}

// The job under way finishes; the ones still waiting are refused at once, never run, and every job
// is answered in the order it came. The held job's gate opens only when the last one is refused, so
// the close cannot wait for the waiting jobs to run.
TEST(StorageWorker, ClosingRefusesTheJobsStillWaiting) {
    NoStorage storage;
    OwnerLoop loop;
    Log log;
    log.gateOpen = false;
    const auto owner = std::this_thread::get_id();
    {
        StorageWorker worker(storage, loop.poster(), StorageClosing::refuseWaitingJobs);
        worker.post(std::make_unique<RecordingJob>(log, "held", owner));
        worker.post(std::make_unique<RecordingJob>(log, "write", owner));
        auto last = std::make_unique<RecordingJob>(log, "read", owner);
        last->opensGateWhenRefused = true;
        worker.post(std::move(last));
        std::unique_lock lock(log.mutex);
        log.changed.wait(lock, [&] { return log.running; });
    }
    EXPECT_EQ(log.events, (std::vector<std::string>{"refuse write", "refuse read", "run held", "answer held",
                                                    "answer write", "answer read"}));
    loop.runPending();
    EXPECT_EQ(log.events.size(), 6u);
}

}  // namespace
