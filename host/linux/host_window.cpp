/*
 * Builds the engine project from the data folder and runs the window's life. create first calls
 * destroy, then starts the engine and its view controller, registers the plug-ins and the channel
 * set, and shows the native window only when the first frame arrives. destroy releases the
 * channels before the view controller. Closing the window only asks the event loop to quit, and
 * only when quitWhenClosed_ is set. The file also screens command-line arguments as UTF-8.
 */
#include "host/linux/host_window.h"

#include "host/linux/plugin_registrant.h"

namespace solv::host {

// The paths stay relative; main makes the executable's folder the working directory, so
// "data/app.so" resolves beside the program.
EngineProject EngineProject::fromDataFolder(const std::string& dataFolder,
                                            std::vector<std::string> arguments) {
    EngineProject project;
    project.assetsPath = dataFolder + "/solvantine_assets";
    project.icuDataPath = dataFolder + "/icudtl.dat";
    project.appLibraryPath = dataFolder + "/app.so";
    project.arguments = std::move(arguments);
    return project;
}

HostWindow::HostWindow(EngineProject project) : project_(std::move(project)) {}

HostWindow::~HostWindow() {
    destroy();
}

bool HostWindow::create(const std::string& title, int x, int y, int width, int height) {
    destroy();
    if (!afterCreate(width, height)) return false;
    SolvNativeWindowRef window = nativeWindow();
    solvNativeWindowSetTitle(window, title.c_str());
    solvNativeWindowSetGeometry(window, x, y, width, height);
    solvNativeWindowSetCloseCallback(window, &HostWindow::onClose, this);
    return true;
}

bool HostWindow::afterCreate(int width, int height) {
    // argv and raw only borrow pointers into project_'s strings, which the window keeps and does
    // not change here.
    std::vector<const char*> argv;
    for (const auto& arg : project_.arguments) argv.push_back(arg.c_str());
    SolvEngineProject raw{};
    raw.assetsPath = project_.assetsPath.c_str();
    raw.icuDataPath = project_.icuDataPath.c_str();
    raw.appLibraryPath = project_.appLibraryPath.c_str();
    raw.entryPointName = project_.entryPointName.c_str();
    raw.entryPointArgc = static_cast<int>(argv.size());
    raw.entryPointArgv = argv.data();
    SolvEngineRef engine = solvEngineCreate(&raw);
    if (!engine) return false;
    viewController_ = solvViewControllerCreate(width, height, engine);
    if (!viewController_ || !solvViewControllerGetEngine(viewController_) ||
        !solvViewControllerGetView(viewController_)) {
        viewController_ = nullptr;
        return false;
    }

    registerPlugIns(engine);

    // The set is handed a factory that makes a StorageWorker over whichever HostStorage it
    // supplies.
    channels_ = std::make_unique<HostChannelSet>(
        solvEngineGetMessenger(engine), *this,
        [](HostStorage& storage) { return std::make_unique<StorageWorker>(storage); });

    // The view stays hidden until the engine reports its next frame, which onFirstFrame turns into
    // show(); the forced redraw makes that frame come.
    solvEngineSetNextFrameCallback(engine, &HostWindow::onFirstFrame, this);
    solvViewControllerForceRedraw(viewController_);
    return true;
}

void HostWindow::onFirstFrame(void* self) {
    static_cast<HostWindow*>(self)->show();
}

void HostWindow::onClose(void* self) {
    // The window is torn down by the owner once the loop has returned, never inside its own event.
    if (static_cast<HostWindow*>(self)->quitWhenClosed_) solvQuit(0);
}

bool HostWindow::show() {
    return solvNativeWindowShow(nativeWindow());
}

void HostWindow::destroy() {
    beforeDestroy();
}

void HostWindow::beforeDestroy() {
    // The channels go first, so none of them is left over once the view controller is destroyed.
    channels_.reset();
    if (viewController_) {
        // The member is cleared before the destroy call, so a destroy reached again finds nothing
        // left to free.
        SolvViewControllerRef controller = viewController_;
        viewController_ = nullptr;
        solvViewControllerDestroy(controller);
    }
}

bool HostWindow::setWindowFullscreen(bool enabled) {
    SolvNativeWindowRef window = nativeWindow();
    if (!solvNativeWindowIsValid(window)) return false;
    return solvNativeWindowSetFullscreen(window, enabled);
}

// No window system here offers to keep a window out of screen captures; a window that was
// never protected is already in the state "not protected".
bool HostWindow::applyCaptureProtection(bool enabled) {
    if (!solvNativeWindowIsValid(nativeWindow())) return false;
    return !enabled;
}

SolvEngineRef HostWindow::engine() const {
    return viewController_ ? solvViewControllerGetEngine(viewController_) : nullptr;
}

SolvNativeWindowRef HostWindow::nativeWindow() const {
    return viewController_ ? solvViewGetNativeWindow(solvViewControllerGetView(viewController_)) : nullptr;
}

// Walks the text by the lead byte's class: 0xxxxxxx stands alone, 110xxxxx starts two bytes,
// 1110xxxx three, 11110xxx four; any other lead, including a stray continuation byte 10xxxxxx,
// fails.
bool isValidUtf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t length;
        std::uint32_t codePoint;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // Example: C0 80 decodes to 0, below kMinimum[2] = 0x80, so this overlong NUL fails; ED A0
        // 80 decodes to 0xD800 and fails as a surrogate.
        if (codePoint < kMinimum[length] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    // Starts at 1 to skip the program path; a null entry or an invalid one becomes "" rather than
    // being dropped, so every argument keeps its position.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        arguments.push_back(isValidUtf8(arg) ? std::move(arg) : std::string());
    }
    return arguments;
}

}  // namespace solv::host
