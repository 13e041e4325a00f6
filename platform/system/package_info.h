// Information about the installed application, as the drawer's version footer shows it.
#pragma once

#include <QString>

namespace solv::system {

// The application's identifier; also the name of its data folder.
inline constexpr const char* kApplicationId = "com.solvantine.desktop";

struct PackageInfo {
    QString appName;
    QString packageName;
    QString version;      // "major.minor.patch"
    QString buildNumber;  // decimal text
};

PackageInfo packageInfo();

}  // namespace solv::system
