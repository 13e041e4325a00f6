// Work handed to the window thread from other threads, run by its message loop.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace solv::host {

class UiThreadQueue {
public:
    // How a wake reaches the queue's window; tests put in one that fails.
    using PostWake = BOOL(WINAPI*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Belongs to the constructing thread, whose message loop runs the tasks.
    explicit UiThreadQueue(PostWake postWake = PostMessageW);
    // Tasks not yet run are dropped.
    ~UiThreadQueue();
    UiThreadQueue(const UiThreadQueue&) = delete;
    UiThreadQueue& operator=(const UiThreadQueue&) = delete;

    // False when the queue's window could not be made: every task would be dropped.
    bool ready() const { return pending_->window != nullptr; }

    // From any thread; `task` runs later, never inside this call.
    void post(std::function<void()> task);

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void runPending();

    // The tasks live here rather than in the messages, so none is lost or leaked with the window.
    struct Pending {
        std::mutex mutex;
        std::deque<std::function<void()>> tasks;
        HWND window = nullptr;
        // A wake is in the window's queue and will run every task posted before it is handled.
        bool wakePosted = false;
    };
    PostWake postWake_;
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

}  // namespace solv::host
