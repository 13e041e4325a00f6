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
    virtual void answer() = 0;
};

// Queues `task` to run later on the owner's thread, through its event loop. Called from the storage
// thread; must not run `task` in the call. A task that runs after the worker is gone does nothing.
using PostToOwner = std::function<void(std::function<void()> task)>;

class StorageWorker {
public:
    // `storage` outlives the worker. The thread that constructs the worker owns it: it posts, it
    // gets the answers through its event loop, and it destroys the worker.
    StorageWorker(HostStorage& storage, PostToOwner postToOwner);
    // Answers through the Qt event loop of the constructing thread (builds with Qt only).
    explicit StorageWorker(HostStorage& storage);
    // Takes no more jobs, lets every posted one run to its end (a session write must not be lost to
    // a closing window), answers them, then ends the thread. Each operation has its own deadline,
    // so this wait is bounded.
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
    std::thread thread_;
};

}  // namespace solv::host
