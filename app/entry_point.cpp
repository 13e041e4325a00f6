// The application library's entry point, run by the engine on the UI thread.
#include <QtQml/qqmlextensionplugin.h>
#include <QStringList>

#include "app/app_export.h"
#include "app/shell/startup.h"
#include "platform/async/detach.h"

// Imports each statically linked QML plugin so its types are registered before any QML loads. The
// exported C entry point copies argv into a string list, decoding each argument as UTF-8,
// registers the platform plugins, then starts the start-up coroutine.
Q_IMPORT_QML_PLUGIN(Solvantine_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_Shell_StartPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_CataloguePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_PlaybackPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_TelegramPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_DownloadsPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_MediaPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_QrCodePlugin)
Q_IMPORT_QML_PLUGIN(Solvantine_VideoPlugin)

extern "C" SOLV_APP_EXPORT void solvantine_main(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromUtf8(argv[i]);
    solv::shell::registerPlatformPlugins();
    // The start-up task is detached under the label "Start-up" rather than awaited, so this
    // function returns to the engine while start-up continues.
    solv::async::detach(solv::shell::runMain(arguments), "Start-up");
}
