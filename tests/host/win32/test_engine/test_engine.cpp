// The engine's C interface for the Windows runner's tests. Work that the real engine does later on
// the UI thread (the application's entry point, frames, message delivery, replies) is queued here
// and run by the thread's message loop, so the runner sees the same order of events.
// Only the interface leaves the DLL, not the runtime linked into it.
#define SOLV_ENGINE_EXPORT __declspec(dllexport)
#include "tests/host/win32/test_engine/test_engine.h"

#include <windows.h>

#include <shellscalingapi.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SolvMessenger {
    // A channel has at most one handler; setting another replaces it.
    struct Handler {
        SolvMessageCallback callback;
        void* userData;
    };
    SolvEngine* engine;
    std::map<std::string, Handler> handlers;
};

// Where one message's reply goes; created when a message reaches a handler and deleted by
// solvMessengerSendResponse.
struct SolvResponseHandle {
    SolvBinaryReply reply;
    void* userData;
};

// One per plug-in key, owned by the engine's registrars map, so the pointer stays valid until the
// engine is destroyed.
struct SolvPluginRegistrar {
    SolvEngine* engine;
    std::string key;
};

struct SolvView {
    HWND window = nullptr;
};

struct SolvEngine {
    std::string appLibraryPath;
    std::string entryPointName;
    std::vector<std::string> arguments;
    // The messenger keeps a pointer back to its engine for queuing and registrar lookups.
    SolvMessenger messenger{this, {}};
    // unique_ptr keeps each registrar at a fixed address that can be handed out as a handle.
    std::map<std::string, std::unique_ptr<SolvPluginRegistrar>> registrars;
    // One pending callback at most, cleared by drawFrame before it runs.
    void (*nextFrame)(void*) = nullptr;
    void* nextFrameData = nullptr;
    // Set by solvEngineRun and freed by solvEngineDestroy; non-null also makes a later
    // solvEngineRun return true at once.
    HMODULE application = nullptr;
    // Message-only window whose user data points back at this engine; its kRunQueued messages run
    // the tasks in queued, first in, first out.
    HWND queueWindow = nullptr;
    std::deque<std::function<void()>> queued;
};

struct SolvViewController {
    SolvEngine* engine;
    SolvView view;
    HWND parking = nullptr;  // the view's parent until the host takes it
};

namespace {

// Private message in the WM_APP range that tells the queue window to drain the queue.
constexpr UINT kRunQueued = WM_APP + 7;

// Process-wide state shared by successive engines. solvEngineCreate resets frames, fontReloads,
// registrarKeys and offered, but dpi and the claimed message and result stay until a test changes
// them.
struct Watch {
    int frames = 0;
    int fontReloads = 0;
    std::string registrarKeys;
    std::map<uint32_t, int> offered;
    unsigned dpi = 0;
    uint32_t claimedMessage = 0;
    intptr_t claimedResult = 0;
};

Watch& watch() {
    static Watch instance;
    return instance;
}

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    // With -1 as the length, the count includes the terminator, so "ab" gives 3 and the string is
    // sized 2.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
    if (length > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    return wide;
}

LRESULT CALLBACK queueProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Each enqueue posts one message, but the first one dispatched drains the whole queue, so
    // later ones find it empty and return.
    if (message != kRunQueued) return DefWindowProcW(window, message, wParam, lParam);
    auto* engine = reinterpret_cast<SolvEngine*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    while (engine && !engine->queued.empty()) {
        // The task is taken off the queue before it runs, so a task that enqueues more, or that
        // destroys the engine and clears the queue, does not touch itself in the deque.
        auto task = std::move(engine->queued.front());
        engine->queued.pop_front();
        task();
        // The task may have shut the engine down.
        if (!IsWindow(window)) return 0;
        // Looked up again after each task, so tasks queued by a task run in the same drain.
        engine = reinterpret_cast<SolvEngine*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    return 0;
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        // Gray fill makes each repaint of the view visible.
        FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void registerClasses() {
    // The static's initializer runs once per process, so the classes are registered only on the
    // first call. They go under the executable's module, the same hInstance that every
    // CreateWindowExW here passes.
    static const bool done = [] {
        WNDCLASSW queue{};
        queue.lpfnWndProc = queueProcedure;
        queue.hInstance = GetModuleHandleW(nullptr);
        queue.lpszClassName = L"SolvTestEngineQueue";
        RegisterClassW(&queue);
        WNDCLASSW view{};
        view.lpfnWndProc = viewProcedure;
        view.hInstance = GetModuleHandleW(nullptr);
        view.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        view.lpszClassName = L"SolvTestEngineView";
        RegisterClassW(&view);
        return true;
    }();
    (void)done;
}

void enqueue(SolvEngine* engine, std::function<void()> task) {
    // Tasks for an engine whose queue window is gone are dropped.
    if (!engine->queueWindow) return;
    engine->queued.push_back(std::move(task));
    PostMessageW(engine->queueWindow, kRunQueued, 0, 0);
}

// Counts and repaints, then runs the pending next-frame callback once. It is cleared before the
// call so that a callback asking for another frame keeps its new registration.
void drawFrame(SolvViewController* controller) {
    ++watch().frames;
    InvalidateRect(controller->view.window, nullptr, TRUE);
    SolvEngine* engine = controller->engine;
    auto callback = engine->nextFrame;
    void* userData = engine->nextFrameData;
    engine->nextFrame = nullptr;
    engine->nextFrameData = nullptr;
    if (callback) callback(userData);
}

}  // namespace

extern "C" {

// Returns nullptr only for a null project. The arguments are copied into strings, so the caller's
// argv need not outlive this call.
SolvEngineRef solvEngineCreate(const SolvEngineProject* project) {
    if (!project) return nullptr;
    registerClasses();
    watch().frames = 0;
    watch().fontReloads = 0;
    watch().registrarKeys.clear();
    watch().offered.clear();
    auto* engine = new SolvEngine;
    engine->appLibraryPath = project->appLibraryPath ? project->appLibraryPath : "";
    engine->entryPointName = project->entryPointName ? project->entryPointName : "";
    for (int i = 0; i < project->entryPointArgc; ++i)
        engine->arguments.emplace_back(project->entryPointArgv[i]);
    // HWND_MESSAGE keeps the window hidden; it only receives posted messages, dispatched by
    // solvRunEventLoop on the creating thread.
    engine->queueWindow = CreateWindowExW(0, L"SolvTestEngineQueue", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(engine->queueWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(engine));
    return engine;
}

// Each failure prints exactly one line to standard error and returns false, which the runner's
// failure tests count on.
bool solvEngineRun(SolvEngineRef engine) {
    if (!engine) return false;
    if (engine->application) return true;
    if (engine->appLibraryPath.empty()) {
        std::fprintf(stderr, "solvantine: no application library was given to the engine\n");
        return false;
    }
    const std::wstring path = widen(engine->appLibraryPath);
    // Checking attributes first tells a missing file apart from one that exists but fails to load.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "solvantine: the application library %s is missing\n",
                     engine->appLibraryPath.c_str());
        return false;
    }
    engine->application = LoadLibraryW(path.c_str());
    if (!engine->application) {
        std::fprintf(stderr, "solvantine: cannot load the application library %s\n",
                     engine->appLibraryPath.c_str());
        return false;
    }
    // An empty entry-point name falls back to solvantine_main, the symbol the test application
    // exports.
    const std::string symbol = engine->entryPointName.empty() ? "solvantine_main" : engine->entryPointName;
    auto entry = reinterpret_cast<SolvAppEntryPoint>(
        reinterpret_cast<void*>(GetProcAddress(engine->application, symbol.c_str())));
    if (!entry) {
        std::fprintf(stderr, "solvantine: the application library has no entry point %s\n", symbol.c_str());
        return false;
    }
    // The entry runs later from the message loop, not inside this call, so what the runner creates
    // before entering the loop already exists when the application starts. The argv pointers point
    // into engine->arguments, which lives as long as the engine; destroying the engine clears the
    // queue first.
    enqueue(engine, [engine, entry] {
        std::vector<const char*> argv;
        for (const auto& argument : engine->arguments) argv.push_back(argument.c_str());
        entry(static_cast<int>(argv.size()), argv.data());
    });
    return true;
}

// The queue window and the queue go before FreeLibrary, so no later task can call into the
// unloaded library; a task running at that moment is stopped by queueProcedure's IsWindow check.
void solvEngineDestroy(SolvEngineRef engine) {
    if (!engine) return;
    if (engine->queueWindow) DestroyWindow(engine->queueWindow);
    engine->queueWindow = nullptr;
    engine->queued.clear();
    if (engine->application) FreeLibrary(engine->application);
    delete engine;
}

void solvEngineReloadSystemFonts(SolvEngineRef) {
    ++watch().fontReloads;
}

SolvMessengerRef solvEngineGetMessenger(SolvEngineRef engine) {
    return engine ? &engine->messenger : nullptr;
}

// Every request is logged in order, repeats included; the same key always gets the same registrar.
SolvPluginRegistrarRef solvEngineGetPluginRegistrar(SolvEngineRef engine, const char* pluginKey) {
    if (!engine || !pluginKey) return nullptr;
    watch().registrarKeys += pluginKey;
    watch().registrarKeys += '\n';
    auto& registrar = engine->registrars[pluginKey];
    if (!registrar) registrar.reset(new SolvPluginRegistrar{engine, pluginKey});
    return registrar.get();
}

void solvEngineSetNextFrameCallback(SolvEngineRef engine, void (*callback)(void*), void* userData) {
    if (!engine) return;
    engine->nextFrame = callback;
    engine->nextFrameData = userData;
}

// The controller takes over the engine. On each failure the engine is destroyed before nullptr is
// returned, directly or through solvViewControllerDestroy, and success starts it, which queues the
// entry point.
SolvViewControllerRef solvViewControllerCreate(int width, int height, SolvEngineRef engine) {
    if (!engine) return nullptr;
    if (std::getenv("SOLV_TEST_ENGINE_FAIL_VIEW")) {
        std::fprintf(stderr, "solvantine: the view's window could not be created\n");
        solvEngineDestroy(engine);
        return nullptr;
    }
    auto* controller = new SolvViewController{engine, {}, nullptr};
    // Hidden top-level window that holds the view until the host gives the view its own parent.
    controller->parking = CreateWindowExW(0, L"SolvTestEngineView", L"", WS_OVERLAPPED, 0, 0, width, height,
                                          nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    controller->view.window =
        CreateWindowExW(0, L"SolvTestEngineView", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                        controller->parking, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!controller->view.window || !solvEngineRun(engine)) {
        solvViewControllerDestroy(controller);
        return nullptr;
    }
    return controller;
}

void solvViewControllerDestroy(SolvViewControllerRef controller) {
    if (!controller) return;
    // The view is destroyed on its own because, once reparented by the host, destroying parking
    // would no longer take it along; the engine goes last.
    if (controller->view.window) DestroyWindow(controller->view.window);
    if (controller->parking) DestroyWindow(controller->parking);
    solvEngineDestroy(controller->engine);
    delete controller;
}

SolvEngineRef solvViewControllerGetEngine(SolvViewControllerRef controller) {
    return controller ? controller->engine : nullptr;
}

SolvViewRef solvViewControllerGetView(SolvViewControllerRef controller) {
    return controller ? &controller->view : nullptr;
}

void solvViewControllerForceRedraw(SolvViewControllerRef controller) {
    // The frame is drawn from the queue, so the frame count rises only after the message loop runs
    // it.
    if (controller) enqueue(controller->engine, [controller] { drawFrame(controller); });
}

bool solvViewControllerHandleTopLevelWindowMessage(SolvViewControllerRef controller,
                                                   const SolvWindowMessage* message, intptr_t* result) {
    if (!controller || !message) return false;
    // Every offered message is counted by id. After solvTestEngineClaimMessage(m, 5), offering m
    // returns true with *result set to 5, and any other id returns false; a claim of 0 claims
    // none.
    ++watch().offered[message->message];
    if (watch().claimedMessage == 0 || message->message != watch().claimedMessage) return false;
    if (result) *result = watch().claimedResult;
    return true;
}

SolvNativeWindowRef solvViewGetNativeWindow(SolvViewRef view) {
    return view ? reinterpret_cast<SolvNativeWindowRef>(view->window) : nullptr;
}

void solvNativeWindowSetTitle(SolvNativeWindowRef window, const char* title) {
    SetWindowTextW(reinterpret_cast<HWND>(window), widen(title ? title : "").c_str());
}

void solvNativeWindowSetGeometry(SolvNativeWindowRef window, int x, int y, int width, int height) {
    MoveWindow(reinterpret_cast<HWND>(window), x, y, width, height, TRUE);
}

bool solvNativeWindowShow(SolvNativeWindowRef window) {
    ShowWindow(reinterpret_cast<HWND>(window), SW_SHOWNORMAL);
    // Reports whether the window ended up visible, not ShowWindow's result, which tells the
    // earlier state.
    return IsWindowVisible(reinterpret_cast<HWND>(window));
}

bool solvNativeWindowIsVisible(SolvNativeWindowRef window) {
    return IsWindowVisible(reinterpret_cast<HWND>(window));
}

bool solvNativeWindowIsValid(SolvNativeWindowRef window) {
    return window && IsWindow(reinterpret_cast<HWND>(window));
}

// The runner keeps the full-monitor mode of its own top-level window.
bool solvNativeWindowSetFullscreen(SolvNativeWindowRef, bool) {
    return false;
}

bool solvNativeWindowIsFullscreen(SolvNativeWindowRef) {
    return false;
}

void solvNativeWindowSetCloseCallback(SolvNativeWindowRef, void (*)(void*), void*) {}

unsigned solvGetDpiForMonitor(intptr_t monitor) {
    // An override from solvTestEngineSetDpi wins; otherwise the monitor's effective horizontal
    // DPI, or 96 when the query fails.
    if (watch().dpi) return watch().dpi;
    UINT x = 96;
    UINT y = 96;
    if (FAILED(GetDpiForMonitor(reinterpret_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &x, &y))) return 96;
    return x;
}

void solvResyncOutputStreams(void) {}

int solvRunEventLoop(void) {
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on error, and both end the loop; after WM_QUIT,
    // wParam holds the code given to solvQuit.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

void solvQuit(int exitCode) {
    // WM_QUIT goes to the calling thread, whose loop is the one solvRunEventLoop runs.
    PostQuitMessage(exitCode);
}

bool solvMessengerSend(SolvMessengerRef messenger, const char* channel, const uint8_t* message, size_t size,
                       SolvBinaryReply reply, void* userData) {
    // The channel and bytes are copied, so the caller may free them on return. The handler is
    // looked up only when the task runs, so a handler set after the send still gets the message.
    if (!messenger || !channel || !messenger->engine->queueWindow) return false;
    SolvEngine* engine = messenger->engine;
    std::vector<uint8_t> bytes(message, message + size);
    enqueue(engine, [engine, name = std::string(channel), bytes = std::move(bytes), reply, userData] {
        auto found = engine->messenger.handlers.find(name);
        if (found == engine->messenger.handlers.end()) {
            // Without a handler the reply still comes, with no data.
            if (reply) reply(nullptr, 0, userData);
            return;
        }
        // The handler now owns this handle and gives it back through solvMessengerSendResponse.
        auto* handle = new SolvResponseHandle{reply, userData};
        const SolvPlatformMessage platformMessage{name.c_str(), bytes.data(), bytes.size(), handle};
        found->second.callback(&engine->messenger, &platformMessage, found->second.userData);
    });
    return true;
}

void solvMessengerSendResponse(SolvMessengerRef messenger, SolvResponseHandleRef handle, const uint8_t* data,
                               size_t size) {
    if (!handle) return;
    // Owned at once, so the handle is deleted on every path, including a null messenger or no
    // reply.
    std::unique_ptr<SolvResponseHandle> owned(handle);
    if (!messenger || !owned->reply) return;
    std::vector<uint8_t> bytes(data, data + size);
    // The reply reaches the sender from the queue, never inside this call.
    enqueue(messenger->engine, [reply = owned->reply, userData = owned->userData, bytes = std::move(bytes)] {
        reply(bytes.data(), bytes.size(), userData);
    });
}

void solvMessengerSetCallback(SolvMessengerRef messenger, const char* channel, SolvMessageCallback callback,
                              void* userData) {
    if (!messenger || !channel) return;
    // A null callback removes the channel's handler.
    if (callback) {
        messenger->handlers[channel] = {callback, userData};
    } else {
        messenger->handlers.erase(channel);
    }
}

SolvMessengerRef solvPluginRegistrarGetMessenger(SolvPluginRegistrarRef registrar) {
    return registrar ? &registrar->engine->messenger : nullptr;
}

SolvEngineRef solvPluginRegistrarGetEngine(SolvPluginRegistrarRef registrar) {
    return registrar ? registrar->engine : nullptr;
}

const char* solvPluginRegistrarGetKey(SolvPluginRegistrarRef registrar) {
    return registrar ? registrar->key.c_str() : nullptr;
}

void solvPluginRegistrarSetDestructionCallback(SolvPluginRegistrarRef, void (*)(void*), void*) {}

int solvTestEngineFrameCount(void) {
    return watch().frames;
}

int solvTestEngineFontReloads(void) {
    return watch().fontReloads;
}

const char* solvTestEngineRegistrarKeys(void) {
    // The pointer stays valid only until the next registrar request or engine creation changes the
    // keys.
    return watch().registrarKeys.c_str();
}

void solvTestEngineSetDpi(unsigned dpi) {
    watch().dpi = dpi;
}

void solvTestEngineClaimMessage(uint32_t message, intptr_t result) {
    watch().claimedMessage = message;
    watch().claimedResult = result;
}

int solvTestEngineOfferedMessages(uint32_t message) {
    auto found = watch().offered.find(message);
    return found == watch().offered.end() ? 0 : found->second;
}

}  // extern "C"
