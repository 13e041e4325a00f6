// The top-level window that hosts the engine, over the engine's own window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/channels/host_channels.h"
#include "platform/engine/engine_c_api.h"

namespace solv::host {

// The engine project, relative to the executable's folder.
struct EngineProject {
    std::string assetsPath;
    std::string icuDataPath;
    std::string appLibraryPath;
    std::string entryPointName;  // empty: the library's default entry point
    std::vector<std::string> arguments;

    static EngineProject fromDataFolder(const std::string& dataFolder, std::vector<std::string> arguments);
};

class HostWindow : public PlayerDisplayWindow {
public:
    explicit HostWindow(EngineProject project);
    ~HostWindow() override;
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Starts the engine with its view (hidden until the first frame), registers the plug-ins
    // and the channels. False when the engine or the view cannot start.
    bool create(const std::string& title, int x, int y, int width, int height);
    void destroy();
    bool show();
    void setQuitWhenClosed(bool quit) { quitWhenClosed_ = quit; }

    bool setWindowFullscreen(bool enabled) override;
    bool applyCaptureProtection(bool enabled) override;

    SolvEngineRef engine() const;
    SolvNativeWindowRef nativeWindow() const;

private:
    bool afterCreate(int width, int height);
    void beforeDestroy();
    static void onClose(void* self);
    static void onFirstFrame(void* self);

    EngineProject project_;
    SolvViewControllerRef viewController_ = nullptr;
    std::unique_ptr<HostChannelSet> channels_;
    bool quitWhenClosed_ = false;
};

// The process's arguments after the program path; one that is not valid UTF-8 becomes "".
std::vector<std::string> commandLineArguments(int argc, char** argv);
bool isValidUtf8(const std::string& text);

}  // namespace solv::host
