#include "host/win32/ui_thread_queue.h"

namespace solv::host {

namespace {

constexpr const wchar_t* kClassName = L"SOLVANTINE_UI_THREAD_QUEUE";
constexpr UINT kRunPending = WM_APP + 1;

void registerClassOnce() {
    static const bool registered = [] {
        WNDCLASSW description{};
        description.lpfnWndProc = DefWindowProcW;
        description.hInstance = GetModuleHandleW(nullptr);
        description.lpszClassName = kClassName;
        return RegisterClassW(&description) != 0;
    }();
    (void)registered;
}

}  // namespace

UiThreadQueue::UiThreadQueue(PostWake postWake) : postWake_(postWake) {
    registerClassOnce();
    HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window) return;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&UiThreadQueue::windowProcedure));
    pending_->window = window;
}

UiThreadQueue::~UiThreadQueue() {
    std::deque<std::function<void()>> dropped;
    HWND window = nullptr;
    {
        std::lock_guard lock(pending_->mutex);
        dropped.swap(pending_->tasks);
        window = pending_->window;
        pending_->window = nullptr;
    }
    if (window) DestroyWindow(window);
}

void UiThreadQueue::post(std::function<void()> task) {
    std::lock_guard lock(pending_->mutex);
    if (!pending_->window) return;
    pending_->tasks.push_back(std::move(task));
    // One wake at a time; one the system refused (its queue full) is asked for again by the next
    // task instead of leaving every later one waiting.
    if (!pending_->wakePosted) pending_->wakePosted = postWake_(pending_->window, kRunPending, 0, 0) != 0;
}

void UiThreadQueue::runPending() {
    {
        // Tasks posted from here on need a wake of their own, in case a task below ends the loop.
        std::lock_guard lock(pending_->mutex);
        pending_->wakePosted = false;
    }
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(pending_->mutex);
            if (pending_->tasks.empty()) return;
            task = std::move(pending_->tasks.front());
            pending_->tasks.pop_front();
        }
        // A task may end this queue's life; the shared state outlives the call.
        auto keep = pending_;
        task();
        if (!keep->window) return;
    }
}

LRESULT CALLBACK UiThreadQueue::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunPending) {
        if (auto* self = reinterpret_cast<UiThreadQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            self->runPending();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace solv::host
