// The host storage on one thread of its own, so a lock wait or a Secret Service call never stalls
// the UI thread. Shared by the runners: it knows the storage only through HostStorage.
#pragma once

#include <memory>

#include "host/storage/host_storage.h"

class QObject;
class QThread;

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

class StorageWorker {
public:
    // `storage` outlives the worker. The thread that constructs the worker owns it: it posts, it
    // gets the answers through its event loop, and it destroys the worker.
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
    void answerFinished();

    HostStorage& storage_;
    std::unique_ptr<Queue> queue_;
    // Lives on the owner's thread: the storage thread's notices that a job finished go to it.
    std::unique_ptr<QObject> receiver_;
    std::unique_ptr<QThread> thread_;
};

}  // namespace solv::host
