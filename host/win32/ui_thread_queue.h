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
    // Belongs to the constructing thread, whose message loop runs the tasks.
    UiThreadQueue();
    // Tasks not yet run are dropped.
    ~UiThreadQueue();
    UiThreadQueue(const UiThreadQueue&) = delete;
    UiThreadQueue& operator=(const UiThreadQueue&) = delete;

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
    };
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

}  // namespace solv::host
