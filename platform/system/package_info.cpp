/*
 * Assembles the package information from a fixed name, the application identifier and the build
 * configuration's version and build number.
 */
#include "platform/system/package_info.h"

#include "solvantine/build_config.h"

namespace solv::system {

PackageInfo packageInfo() {
    return PackageInfo{
        .appName = QStringLiteral("Solvantine"),
        .packageName = QString::fromLatin1(kApplicationId),
        .version = QString::fromLatin1(build::kVersion),
        .buildNumber = QString::number(build::kBuildNumber),
    };
}

}  // namespace solv::system
