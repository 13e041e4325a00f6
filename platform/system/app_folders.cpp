#include "platform/system/app_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStandardPaths>

namespace solv::system {

namespace {
constexpr const char* kApplicationFolder = "com.solvantine.desktop";
}

QString applicationSupportDirectory() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.local/share";
    const QString path = QDir::cleanPath(base + "/" + kApplicationFolder);
    if (!QFileInfo::exists(path) && QDir().mkpath(path)) {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return path;
}

QString temporaryDirectory() { return QDir::tempPath(); }

}  // namespace solv::system
