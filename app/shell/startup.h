// The application's start-up.
#pragma once

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <vector>

class QQmlComponent;
class QQmlEngine;
class QQuickItem;

namespace solv::library {
class FavoritesStore;
class RecentPlaybackStore;
}  // namespace solv::library

namespace solv::shell {

struct PlatformPluginRegistration {
    const char* name;
    std::function<void()> registerPlugin;
};

// The application-side registrations of the platform plug-ins, in order.
std::vector<PlatformPluginRegistration> platformPluginRegistrations();
// Runs each registration on its own guard: a failure prints one line naming the plug-in and the
// error, and the next one still runs.
void runPlatformPluginRegistrations(const std::vector<PlatformPluginRegistration>& registrations);
void registerPlatformPlugins();

// Prepares the process for the media-player library.
void initializeMediaPlayback();

// Blocks of kLargeHeapBlock bytes and more (pictures, painted items, backing stores) get memory of
// their own that goes back to the system once freed. Without it the C library raises that bound to
// the largest block freed so far, and the pictures of the start-up (skeleton, first posters)
// leave holes in the heap that the process keeps.
inline constexpr int kLargeHeapBlock = 128 * 1024;
void returnLargeBlocksToTheSystem();

// Loads the recents and the favourites with the library's present binding, both at once; their
// errors are ignored.
QCoro::Task<void> preloadAccountLibrary(library::RecentPlaybackStore& recents,
                                        library::FavoritesStore& favorites);

// Builds the root view for the given Firebase state; null (with the QML errors printed) when the
// view cannot be built. The engine must have the application's services (AppServices::provideTo).
QQuickItem* createRootApp(QQmlEngine* engine, bool firebaseReady);

// What the view shows until the root view is built: the page background and the home's loading
// skeleton, built from Qt Quick's own types only. Null (with the QML errors printed) on failure.
QQuickItem* createStartScene(QQmlEngine* engine);

// Starts loading the types of the root view and of its first pages on the engine's loader thread.
// The component belongs to the engine; hand it to incubateRootApp.
QQmlComponent* preloadRootApp(QQmlEngine* engine);

// createRootApp from a preloaded component, once its types have loaded off the UI thread; the
// view itself is built in one go (built in steps, Qt 6.4 crashed laying out the drawer when the
// finished view was placed). The component is released once the view is built (or has failed).
QCoro::Task<QQuickItem*> incubateRootApp(QQmlComponent* component, bool firebaseReady);

// The entry point's body: the heap policy, binding (showing the start scene), the services, Firebase started without
// waiting, media playback, the library preloads, then the root view once Firebase has answered.
QCoro::Task<void> runMain(QStringList arguments);

}  // namespace solv::shell
