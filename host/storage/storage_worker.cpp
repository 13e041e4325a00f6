#include "host/storage/storage_worker.h"

#include <QMutex>
#include <QObject>
#include <QThread>
#include <QWaitCondition>

#include <deque>

namespace solv::host {

struct StorageWorker::Queue {
    QMutex mutex;
    QWaitCondition wake;
    std::deque<std::unique_ptr<StorageJob>> waiting;
    std::deque<std::unique_ptr<StorageJob>> finished;
    bool stopping = false;
};

StorageWorker::StorageWorker(HostStorage& storage)
    : storage_(storage), queue_(std::make_unique<Queue>()), receiver_(std::make_unique<QObject>()) {
    thread_.reset(QThread::create([this] { serve(); }));
    thread_->setObjectName(QStringLiteral("host storage"));
    thread_->start();
}

StorageWorker::~StorageWorker() {
    {
        QMutexLocker lock(&queue_->mutex);
        queue_->stopping = true;
        queue_->wake.wakeAll();
    }
    thread_->wait();
    answerFinished();
    // Drops the notices still queued for the receiver; their jobs were answered above.
    receiver_.reset();
}

void StorageWorker::post(std::unique_ptr<StorageJob> job) {
    QMutexLocker lock(&queue_->mutex);
    queue_->waiting.push_back(std::move(job));
    queue_->wake.wakeAll();
}

void StorageWorker::serve() {
    for (;;) {
        std::unique_ptr<StorageJob> job;
        {
            QMutexLocker lock(&queue_->mutex);
            while (queue_->waiting.empty() && !queue_->stopping) queue_->wake.wait(&queue_->mutex);
            if (queue_->waiting.empty()) return;
            job = std::move(queue_->waiting.front());
            queue_->waiting.pop_front();
        }
        try {
            job->run(storage_);
        } catch (...) {
            // The storage never throws; a job that does still gets answered with what it has.
        }
        {
            QMutexLocker lock(&queue_->mutex);
            queue_->finished.push_back(std::move(job));
        }
        QMetaObject::invokeMethod(
            receiver_.get(), [this] { answerFinished(); }, Qt::QueuedConnection);
    }
}

void StorageWorker::answerFinished() {
    for (;;) {
        std::unique_ptr<StorageJob> job;
        {
            QMutexLocker lock(&queue_->mutex);
            if (queue_->finished.empty()) return;
            job = std::move(queue_->finished.front());
            queue_->finished.pop_front();
        }
        job->answer();
    }
}

}  // namespace solv::host
