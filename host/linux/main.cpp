// The Linux host: starts the engine with the application library in a hidden window,
// shows the window on the engine's first frame and runs the event loop.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "host/linux/host_window.h"

namespace {

// The executable's folder becomes the working directory, so "data" is found beside it.
void enterExecutableFolder() {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return;
    path.resize(static_cast<std::size_t>(length));
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    if (chdir(folder.c_str()) != 0) return;
}

}  // namespace

int main(int argc, char** argv) {
    enterExecutableFolder();

    auto project =
        solv::host::EngineProject::fromDataFolder("data", solv::host::commandLineArguments(argc, argv));
    solv::host::HostWindow window(std::move(project));
    if (!window.create("solvantine", 10, 10, 1280, 720)) {
        window.destroy();
        return 1;
    }
    window.setQuitWhenClosed(true);
    const int code = solvRunEventLoop();
    window.destroy();
    return code;
}
