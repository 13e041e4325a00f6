/*
 * Implements the root navigator that QML drives, plus helpers for the root frame. open looks the
 * route kind up in a table of page factories. It then records the page at the next depth, emits
 * pushRequested and returns a task. QML must call reportDepth after every push or pop. That call
 * settles the tasks of pages above the reported depth, and the destructor fails the ones still
 * waiting. RootFrame picks the first page from Firebase readiness and closes popups found in a
 * window's overlay.
 */
#include "app/shell/root_app.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <stdexcept>

#include "app/ui/view_services.h"
#include "platform/async/promise.h"

namespace solv::shell {

namespace {

// An already-finished task, so open returns the same type when no page is installed.
QCoro::Task<void> nothingToWaitFor() {
    co_return;
}

}  // namespace

RootNavigator::RootNavigator(QObject* parent) : QObject(parent) {}

// Whoever still waits for a page hears that it will never close normally.
RootNavigator::~RootNavigator() {
    for (const OpenPage& page : openPages_) {
        page.closed.setException(std::make_exception_ptr(std::runtime_error("The navigator was closed.")));
    }
}

// The QML singleton factory hands out the engine's shared navigator. C++ ownership keeps the JS
// engine from deleting it.
RootNavigator* RootNavigator::create(QQmlEngine* engine, QJSEngine*) {
    RootNavigator* navigator = &ui::viewServices<RootNavigator>(engine);
    QQmlEngine::setObjectOwnership(navigator, QQmlEngine::CppOwnership);
    return navigator;
}

void RootNavigator::setRoute(media::routes::RouteKind kind, PageOf pageOf) {
    // at throws std::out_of_range for a kind outside the table instead of writing past it.
    table_.at(std::size_t(kind)) = std::move(pageOf);
}

bool RootNavigator::hasRoute(media::routes::RouteKind kind) const {
    return bool(table_.at(std::size_t(kind)));
}

RootNavigator::MissingRoutePolicy RootNavigator::defaultMissingRoutePolicy() {
#ifdef QT_NO_DEBUG
    return MissingRoutePolicy::logError;
#else
    return MissingRoutePolicy::stopProcess;
#endif
}

QCoro::Task<void> RootNavigator::open(media::routes::Route route) {
    const media::routes::RouteKind kind = media::routes::routeKind(route);
    const PageOf& pageOf = table_.at(std::size_t(kind));
    if (!pageOf) {
        if (missingRoutePolicy_ == MissingRoutePolicy::stopProcess)
            qFatal("No page is installed for the route %s", media::routes::routeName(kind));
        // qFatal does not return, so this is reached only under logError.
        qCritical("No page is installed for the route %s", media::routes::routeName(kind));
        return nothingToWaitFor();
    }
    const RoutePage page = pageOf(route);
    const async::Promise<void> closed;
    // Recorded one above the last reported depth. If depth is 2, the page sits at 3, and its task
    // completes when QML reports depth 2 or less.
    openPages_.push_back({depth_ + 1, kind, closed});
    push(page.page, page.properties, page.transition);
    return closed.wait();
}

bool RootNavigator::isOpen(media::routes::RouteKind kind) const {
    return std::any_of(openPages_.begin(), openPages_.end(), [kind](const OpenPage& page) { return page.kind == kind; });
}

void RootNavigator::push(const QUrl& page, const QVariantMap& properties,
                         const std::optional<PageTransition>& transition) {
    QVariantMap animation;
    if (transition) {
        animation = {{QStringLiteral("forwardMs"), transition->forwardMs},
                     {QStringLiteral("reverseMs"), transition->reverseMs},
                     {QStringLiteral("slideFraction"), transition->slideFraction}};
    }
    emit pushRequested(page, properties, animation);
}

void RootNavigator::pop() {
    emit popRequested();
}

void RootNavigator::popToFirst() {
    emit popToFirstRequested();
}

void RootNavigator::reportDepth(int depth) {
    // An unchanged depth settles nothing and emits nothing.
    if (depth_ == depth) return;
    depth_ = depth;
    // Pages above the new depth have closed.
    std::vector<OpenPage> closed;
    // stable_partition keeps the surviving pages in order and moves the closed ones to the end.
    // With pages at 1, 2 and 3, reporting 1 closes 2 and 3, in that order.
    const auto above = std::stable_partition(openPages_.begin(), openPages_.end(),
                                             [depth](const OpenPage& page) { return page.position <= depth; });
    closed.assign(std::make_move_iterator(above), std::make_move_iterator(openPages_.end()));
    // The list is trimmed before any promise is settled, so code that resumes from setValue
    // already sees those pages as not open.
    openPages_.erase(above, openPages_.end());
    for (const OpenPage& page : closed) page.closed.setValue();
    emit depthChanged();
}

bool RootNavigator::holdsTop(const QObject* view) const {
    // With no top page recorded, no view can hold it.
    if (!top_) return false;
    // Items hang below their visual parent, other objects below the item that declared them.
    for (const QObject* at = view; at; ) {
        if (at == top_) return true;
        const auto* item = qobject_cast<const QQuickItem*>(at);
        const QObject* up = item ? item->parentItem() : nullptr;
        // An item without a visual parent falls back to its QObject parent, and the walk ends at a
        // null parent.
        at = up ? up : at->parent();
    }
    return false;
}

QUrl RootFrame::firstPage(bool firebaseReady) const {
    // With Firebase ready, the frame starts at the sign-in gate; in demo mode it starts on the
    // home shell.
    return firebaseReady ? QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Shell/SignInGate.qml"))
                         : QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Shell/HomeShell.qml"));
}

void RootFrame::closePopups(QQuickItem* inside, QObject* keep) const {
    QQuickWindow* window = inside ? inside->window() : nullptr;
    if (!window) return;
    // A shown popup's item sits in the window's overlay, and the popup owns its item.
    QList<QObject*> popups;
    // Only direct children of the window's content item are searched for overlays.
    for (QQuickItem* layer : window->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay")) continue;
        for (QQuickItem* shown : layer->childItems()) {
            QObject* popup = shown->parent();
            // contains keeps each popup once, even when several overlay items belong to it.
            if (popup && popup != keep && popup->inherits("QQuickPopup") && !popups.contains(popup)) popups.append(popup);
        }
    }
    // The popups are collected first, so closing them cannot change the child lists while they are
    // being walked.
    for (QObject* popup : popups) QMetaObject::invokeMethod(popup, "close");
}

}  // namespace solv::shell
