#include <QMetaObject>
#include <QObject>

#include "host/storage/storage_worker.h"

namespace solv::host {

namespace {

// Tasks go to a receiver that lives on the constructing thread. The worker drops its last copy of
// the function (and with it the receiver) on that thread after its own thread ended, and Qt drops
// the tasks still queued for a receiver that is gone.
PostToOwner postThroughCurrentThread() {
    auto receiver = std::make_shared<QObject>();
    return [receiver](std::function<void()> task) {
        QMetaObject::invokeMethod(receiver.get(), std::move(task), Qt::QueuedConnection);
    };
}

}  // namespace

StorageWorker::StorageWorker(HostStorage& storage) : StorageWorker(storage, postThroughCurrentThread()) {}

}  // namespace solv::host
