// The runner's top-level window hosting the engine: its view as the child window, the plug-ins,
// the four native channels, and the borderless full-monitor mode.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/channels/host_channels.h"
#include "host/win32/capture_protection.h"
#include "host/win32/ui_thread_queue.h"
#include "host/win32/win32_window.h"
#include "platform/engine/engine_c_api.h"

namespace solv::host {

// The engine project, relative to the executable's folder.
struct EngineProject {
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring appLibraryPath;
    std::string entryPointName;  // empty: the library's default entry point
    std::vector<std::string> arguments;
    int gpuPreference = 0;
    int uiThreadPolicy = 0;

    static EngineProject fromDataFolder(const std::wstring& dataFolder, std::vector<std::string> arguments);
};

class HostWindow : public Win32Window, public PlayerDisplayWindow {
public:
    // The affinity calls are the system's except in tests.
    explicit HostWindow(EngineProject project,
                        const DisplayAffinityCalls& affinityCalls = systemDisplayAffinityCalls());
    ~HostWindow() override;

    bool setWindowFullscreen(bool enabled) override;
    bool applyCaptureProtection(bool enabled) override;

    bool fullscreen() const { return fullscreen_; }
    SolvEngineRef engine() const;

protected:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool afterCreate() override;
    void beforeDestroy() override;

private:
    void releaseController();
    static void onNextFrame(void* self);

    EngineProject project_;
    DisplayAffinityCalls affinityCalls_;
    SolvViewControllerRef viewController_ = nullptr;
    // Outlives the channels: the storage thread answers through it.
    std::unique_ptr<UiThreadQueue> storageAnswers_;
    std::unique_ptr<HostChannelSet> channels_;
    bool fullscreen_ = false;
    LONG_PTR savedStyle_ = 0;
    LONG_PTR savedExStyle_ = 0;
    WINDOWPLACEMENT savedPlacement_ = [] {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        return placement;
    }();
};

}  // namespace solv::host
