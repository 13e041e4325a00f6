// Installed-package information comes from the build's version settings.
#include <QRegularExpression>
#include <QTest>

#include "platform/system/package_info.h"
#include "solvantine/build_config.h"

class PackageInfoTest : public QObject {
    Q_OBJECT

private slots:
    void describesThisBuild() {
        const solv::system::PackageInfo info = solv::system::packageInfo();
        QCOMPARE(info.appName, QString("Solvantine"));
        QCOMPARE(info.packageName, QString("com.solvantine.desktop"));
        // The version must equal the build setting and have three numeric parts, such as "1.4.0".
        QCOMPARE(info.version, QString(solv::build::kVersion));
        QVERIFY2(QRegularExpression(R"(^\d+\.\d+\.\d+$)").match(info.version).hasMatch(),
                 qPrintable(info.version));
        QCOMPARE(info.buildNumber, QString::number(solv::build::kBuildNumber));
        // The build number must be a positive decimal without leading zeros, so "0" and "07" fail.
        QVERIFY2(QRegularExpression(R"(^[1-9]\d*$)").match(info.buildNumber).hasMatch(),
                 qPrintable(info.buildNumber));
    }
};

// The test needs no GUI application.
QTEST_GUILESS_MAIN(PackageInfoTest)
#include "package_info_test.moc"
