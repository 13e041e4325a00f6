#include "platform/system/app_folders.h"

#include <QDir>
#include <QFileInfo>

#include "platform/system/package_info.h"

namespace solv::system {

QString applicationSupportDirectory() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.local/share";
    const QString path = QDir::cleanPath(base + "/" + kApplicationId);
    if (!QFileInfo::exists(path) && QDir().mkpath(base)) {
        // Created with its final mode, so the folder is never open to others, not even briefly.
        QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return path;
}

QString temporaryDirectory() {
    return QDir::tempPath();
}

}  // namespace solv::system
