// The host storage on one thread of its own, so a lock wait or a Secret Service call never stalls
// the UI thread. Shared by the runners: it knows the storage only through HostStorage, and the
// owner's event loop only through the function that posts to it.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "host/storage/host_storage.h"

namespace solv::host {

// One storage operation. `run` happens on the storage thread; `answer` and the destruction happen
// on the thread that owns the worker, so whatever may only be used there (a method result) is
// never touched elsewhere.
class StorageJob {
public:
    virtual ~StorageJob() = default;
    virtual void run(HostStorage& storage) = 0;
    // Instead of `run` when the worker closed before the job's turn came: the job takes the answer
    // of a failed storage, without touching the storage. On the owner's thread.
    virtual void refuse() = 0;
    virtual void answer() = 0;
};

// What closing the worker does with the jobs still waiting for their turn.
enum class StorageClosing {
    // They run to their end: nothing asked of the storage is dropped.
    finishEveryJob,
    // They are refused at once; only the job under way finishes, so the closing thread waits for
    // one operation at most.
    refuseWaitingJobs,
};

// Queues `task` to run later on the owner's thread, through its event loop. Called from the storage
// thread; must not run `task` in the call. A task that runs after the worker is gone does nothing.
using PostToOwner = std::function<void(std::function<void()> task)>;

class StorageWorker {
public:
    // `storage` outlives the worker. The thread that constructs the worker owns it: it posts, it
    // gets the answers through its event loop, and it destroys the worker.
    StorageWorker(HostStorage& storage, PostToOwner postToOwner,
                  StorageClosing closing = StorageClosing::finishEveryJob);
    // Answers through the Qt event loop of the constructing thread (builds with Qt only).
    explicit StorageWorker(HostStorage& storage);
    // Takes no more jobs, deals with the waiting ones as `closing` says, ends the thread and answers
    // every job in the order it was posted. Each operation has its own deadline, so this wait is
    // bounded.
    ~StorageWorker();
    StorageWorker(const StorageWorker&) = delete;
    StorageWorker& operator=(const StorageWorker&) = delete;

    // Jobs run one at a time in the order they were posted, and are answered in that order.
    void post(std::unique_ptr<StorageJob> job);

private:
    struct Queue;
    void serve();

    HostStorage& storage_;
    // Shared with the posted tasks, which find it gone once the worker is.
    std::shared_ptr<Queue> queue_;
    PostToOwner postToOwner_;
    StorageClosing closing_;
    std::thread thread_;
};

}  // namespace solv::host
