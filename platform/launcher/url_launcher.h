// Application side of the URL launcher.
#pragma once

#include <QCoroTask>
#include <QString>

#include <stdexcept>

namespace solv::launcher {

inline constexpr const char* kChannel = "solvantine/url_launcher";

class UrlLauncherException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Binds the application side to the engine's launcher plug-in. Done once at start-up;
// launchUrl does it on first use otherwise.
void registerUrlLauncher();

// Asks the launcher to open `url` in an external application. True when something opened;
// a launcher that is missing or refuses the URL throws UrlLauncherException.
QCoro::Task<bool> launchUrl(QString url);

}  // namespace solv::launcher
