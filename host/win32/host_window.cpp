/*
 * Runs the engine inside the top-level window. On creation it builds the engine from the project
 * paths and sizes a view controller to the client area. It then registers the plug-ins, starts the
 * queue that carries storage answers and the channels that use it, and embeds the view, showing
 * the window only once the first frame arrives. Teardown in beforeDestroy runs in reverse:
 * channels first, then the queue, then the controller. The borderless full-monitor mode saves the
 * styles and placement and restores them on leaving.
 */
#include "host/win32/host_window.h"

#include <cstdio>

#include "host/win32/plugin_registrant.h"
#include "host/win32/runner_utils.h"

namespace solv::host {

namespace {

constexpr LONG_PTR kWindowFrameStyles =
    WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;  // 0x00CF0000
constexpr LONG_PTR kWindowFrameExStyles =
    WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;  // 0x00020301
constexpr UINT kRestoreFrameFlags =
    SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOOWNERZORDER;  // 0x0227

}  // namespace

// Each path is the folder plus a backslash and a name. For example, "data" gives "data\app.so",
// which is relative and so resolves against the working directory.
EngineProject EngineProject::fromDataFolder(const std::wstring& dataFolder,
                                            std::vector<std::string> arguments) {
    EngineProject project;
    project.assetsPath = dataFolder + L"\\solvantine_assets";
    project.icuDataPath = dataFolder + L"\\icudtl.dat";
    project.appLibraryPath = dataFolder + L"\\app.so";
    project.arguments = std::move(arguments);
    return project;
}

HostWindow::HostWindow(EngineProject project, const DisplayAffinityCalls& affinityCalls)
    : project_(std::move(project)), affinityCalls_(affinityCalls) {}

// The qualified call is needed because the base destructor's own destroy call cannot reach this
// override once this class's part is gone.
HostWindow::~HostWindow() {
    HostWindow::beforeDestroy();
}

SolvEngineRef HostWindow::engine() const {
    return viewController_ ? solvViewControllerGetEngine(viewController_) : nullptr;
}

// The member is cleared before the destroy call, so engine() and handleMessage see no controller
// while it goes. A second call does nothing.
void HostWindow::releaseController() {
    if (!viewController_) return;
    SolvViewControllerRef controller = viewController_;
    viewController_ = nullptr;
    solvViewControllerDestroy(controller);
}

bool HostWindow::afterCreate() {
    if (!Win32Window::afterCreate()) return false;

    // These strings and argv must stay alive until solvEngineCreate runs, because raw only points
    // into them.
    const std::string assets = toUtf8(project_.assetsPath.c_str());
    const std::string icuData = toUtf8(project_.icuDataPath.c_str());
    const std::string appLibrary = toUtf8(project_.appLibraryPath.c_str());
    std::vector<const char*> argv;
    for (const auto& argument : project_.arguments) argv.push_back(argument.c_str());
    SolvEngineProject raw{};
    raw.assetsPath = assets.c_str();
    raw.icuDataPath = icuData.c_str();
    raw.appLibraryPath = appLibrary.c_str();
    raw.entryPointName = project_.entryPointName.c_str();
    raw.entryPointArgc = static_cast<int>(argv.size());
    raw.entryPointArgv = argv.data();
    raw.gpuPreference = project_.gpuPreference;
    raw.uiThreadPolicy = project_.uiThreadPolicy;

    const RECT frame = clientRect();
    // Drops any controller left from an earlier creation; the frame was read from the client area
    // just above.
    releaseController();
    if (SolvEngineRef created = solvEngineCreate(&raw)) {
        viewController_ =
            solvViewControllerCreate(frame.right - frame.left, frame.bottom - frame.top, created);
    }
    SolvEngineRef engine = this->engine();
    SolvViewRef view = viewController_ ? solvViewControllerGetView(viewController_) : nullptr;
    // When engine creation fails, viewController_ stays null, so both values are null here.
    if (!engine || !view) return false;

    if (!registerPlugIns(engine)) {
        // Releases the controller as well, so no engine is left running without its plug-ins.
        HostWindow::beforeDestroy();
        return false;
    }

    // Built on this thread, so the storage answers run in this thread's message loop.
    storageAnswers_ = std::make_unique<UiThreadQueue>();
    if (!storageAnswers_->ready()) {
        std::fprintf(stderr, "solvantine: the window that receives storage answers could not be created\n");
        HostWindow::beforeDestroy();
        return false;
    }
    // Closing runs on this thread inside WM_DESTROY: calls still waiting for the storage then get
    // their error at once, and only the one under way is waited for.
    channels_ = std::make_unique<HostChannelSet>(
        solvEngineGetMessenger(engine), *this, [answers = storageAnswers_.get()](HostStorage& storage) {
            // Each storage worker posts its completions into storageAnswers_ through a raw
            // pointer. This holds because beforeDestroy resets the channels before the queue.
            return std::make_unique<StorageWorker>(
                storage, [answers](std::function<void()> task) { answers->post(std::move(task)); },
                StorageClosing::refuseWaitingJobs);
        });

    embedChildView(reinterpret_cast<HWND>(solvViewGetNativeWindow(view)));
    // The window stays hidden until onNextFrame shows it, on the engine's first frame.
    solvEngineSetNextFrameCallback(engine, &HostWindow::onNextFrame, this);
    // The first frame comes even when the application has nothing to draw yet.
    solvViewControllerForceRedraw(viewController_);
    return true;
}

void HostWindow::onNextFrame(void* self) {
    static_cast<HostWindow*>(self)->show();
}

void HostWindow::beforeDestroy() {
    // The order matters: the channels' workers post through the queue, and the controller owns the
    // engine the channels talk to.
    channels_.reset();
    storageAnswers_.reset();
    releaseController();
}

LRESULT HostWindow::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The engine gets the first chance at every top-level message. A message it handles skips the
    // base handling entirely.
    if (viewController_) {
        const SolvWindowMessage offered{message, static_cast<uintptr_t>(wParam),
                                        static_cast<intptr_t>(lParam)};
        intptr_t result = 0;
        if (solvViewControllerHandleTopLevelWindowMessage(viewController_, &offered, &result)) {
            return static_cast<LRESULT>(result);
        }
    }
    if (message == WM_FONTCHANGE && viewController_) solvEngineReloadSystemFonts(engine());
    return Win32Window::handleMessage(window, message, wParam, lParam);
}

bool HostWindow::setWindowFullscreen(bool enabled) {
    HWND window = windowHandle();
    if (!window || !IsWindow(window)) return false;
    // Returning early here keeps a second enable from overwriting the saved style and placement
    // with the fullscreen ones.
    if (enabled == fullscreen_) return true;

    if (enabled) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        // Uses the monitor nearest the window. The placement is saved before any style changes, so
        // it can be restored.
        if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor) ||
            !GetWindowPlacement(window, &savedPlacement_)) {
            return false;
        }
        savedStyle_ = GetWindowLongPtrW(window, GWL_STYLE);
        savedExStyle_ = GetWindowLongPtrW(window, GWL_EXSTYLE);
        SetWindowLongPtrW(window, GWL_STYLE, savedStyle_ & ~kWindowFrameStyles);
        SetWindowLongPtrW(window, GWL_EXSTYLE, savedExStyle_ & ~kWindowFrameExStyles);
        const RECT& area = monitor.rcMonitor;
        // Covers the whole monitor rectangle, not just the work area.
        if (SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                         SWP_NOOWNERZORDER | SWP_FRAMECHANGED)) {
            fullscreen_ = true;
            return true;
        }
        // On failure, puts back the saved styles and placement and has the frame recomputed.
        SetWindowLongPtrW(window, GWL_STYLE, savedStyle_);
        SetWindowLongPtrW(window, GWL_EXSTYLE, savedExStyle_);
        SetWindowPlacement(window, &savedPlacement_);
        // No move, size or z-order change; SWP_FRAMECHANGED only makes the system redraw the frame
        // for the restored styles.
        SetWindowPos(window, nullptr, 0, 0, 0, 0, kRestoreFrameFlags);
        return false;
    }

    SetWindowLongPtrW(window, GWL_STYLE, savedStyle_);
    SetWindowLongPtrW(window, GWL_EXSTYLE, savedExStyle_);
    const bool placed = SetWindowPlacement(window, &savedPlacement_);
    const bool framed = SetWindowPos(window, nullptr, 0, 0, 0, 0, kRestoreFrameFlags);
    // If either step fails, fullscreen_ stays true, so a later call to leave tries again.
    if (!placed || !framed) return false;
    fullscreen_ = false;
    return true;
}

bool HostWindow::applyCaptureProtection(bool enabled) {
    return solv::host::applyCaptureProtection(windowHandle(), enabled, affinityCalls_);
}

}  // namespace solv::host
