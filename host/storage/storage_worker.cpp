#include "host/storage/storage_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace solv::host {

struct StorageWorker::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::unique_ptr<StorageJob>> waiting;
    std::deque<std::unique_ptr<StorageJob>> finished;
    bool stopping = false;

    // On the owner's thread.
    void answerFinished() {
        for (;;) {
            std::unique_ptr<StorageJob> job;
            {
                std::lock_guard lock(mutex);
                if (finished.empty()) return;
                job = std::move(finished.front());
                finished.pop_front();
            }
            job->answer();
        }
    }
};

StorageWorker::StorageWorker(HostStorage& storage, PostToOwner postToOwner, StorageClosing closing)
    : storage_(storage),
      queue_(std::make_shared<Queue>()),
      postToOwner_(std::move(postToOwner)),
      closing_(closing) {
    thread_ = std::thread([this] { serve(); });
}

StorageWorker::~StorageWorker() {
    std::deque<std::unique_ptr<StorageJob>> refused;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
        if (closing_ == StorageClosing::refuseWaitingJobs) refused.swap(queue_->waiting);
    }
    queue_->wake.notify_all();
    for (auto& job : refused) {
        try {
            job->refuse();
        } catch (...) {
            // Answered with what it has, as a job whose run threw.
        }
    }
    thread_.join();
    // The finished jobs were all posted before the refused ones.
    queue_->answerFinished();
    for (auto& job : refused) job->answer();
}

void StorageWorker::post(std::unique_ptr<StorageJob> job) {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->waiting.push_back(std::move(job));
    }
    queue_->wake.notify_all();
}

void StorageWorker::serve() {
    for (;;) {
        std::unique_ptr<StorageJob> job;
        {
            std::unique_lock lock(queue_->mutex);
            queue_->wake.wait(lock, [this] { return !queue_->waiting.empty() || queue_->stopping; });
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
            std::lock_guard lock(queue_->mutex);
            queue_->finished.push_back(std::move(job));
        }
        try {
            postToOwner_([queue = std::weak_ptr<Queue>(queue_)] {
                if (auto alive = queue.lock()) alive->answerFinished();
            });
        } catch (...) {
            // Nothing could be posted (out of memory): the job is answered at the latest when the
            // worker goes, or with the next one.
        }
    }
}

}  // namespace solv::host
