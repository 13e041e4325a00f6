// The root frame's C++ side: the root navigator with its route table, and the frame's fixed
// choices.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariantMap>

#include <array>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

#include "app/media/routes.h"

class QQmlEngine;
class QJSEngine;

#include "platform/async/promise.h"

namespace solv::shell {

// What a route shows: a QML page and its initial properties.
// A page that fades in while it slides up from `slideFraction` of its height, and back out.
struct PageTransition {
    int forwardMs = 0;
    int reverseMs = 0;
    double slideFraction = 0.0;
};

struct RoutePage {
    QUrl page;
    QVariantMap properties;
    // None: the style's own push and pop.
    std::optional<PageTransition> transition{};
};

// The root navigator: a stack of full pages shown by the root frame, and the table that gives
// each route its page. C++ asks for pushes and pops; the frame's StackView carries them out. The
// start-up owns one and attaches it to the QML engine, where the RootNavigator singleton finds it.
class RootNavigator : public QObject, public media::routes::Navigator {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
public:
    using PageOf = std::function<RoutePage(const media::routes::Route&)>;
    // What happens on a route without an entry. Either way nothing opens.
    enum class MissingRoutePolicy { stopProcess, logError };

    // No default constructor, so that QML goes through create() to the instance of its engine.
    explicit RootNavigator(QObject* parent);
    ~RootNavigator() override;

    static RootNavigator* create(QQmlEngine* engine, QJSEngine*);

    // The table's entry for routes of type R.
    template <typename R, typename F>
    void setRoute(F pageOf) {
        setRoute(media::routes::kRouteKindOf<R>,
                 [pageOf = std::move(pageOf)](const media::routes::Route& route) { return pageOf(std::get<R>(route)); });
    }
    void setRoute(media::routes::RouteKind kind, PageOf pageOf);
    [[nodiscard]] bool hasRoute(media::routes::RouteKind kind) const;

    // Debug builds stop the process, release builds log an error.
    [[nodiscard]] static MissingRoutePolicy defaultMissingRoutePolicy();
    void setMissingRoutePolicy(MissingRoutePolicy policy) { missingRoutePolicy_ = policy; }

    // Pushes the route's page; completes once it has been popped. A route without an entry is a
    // wiring fault, handled by the missing-route policy; its task completes at once.
    QCoro::Task<void> open(media::routes::Route route) override;

    int depth() const { return depth_; }
    // Whether `view` (an item or an object inside one) lies on the page on top.
    [[nodiscard]] bool holdsTop(const QObject* view) const;
    // Whether a page opened for a route of `kind` is still open.
    [[nodiscard]] bool isOpen(media::routes::RouteKind kind) const;

    void push(const QUrl& page, const QVariantMap& properties = {},
              const std::optional<PageTransition>& transition = std::nullopt);
    Q_INVOKABLE void pop();
    void popToFirst();

    // Reported by the frame's StackView.
    Q_INVOKABLE void reportDepth(int depth);
    Q_INVOKABLE void reportTop(QObject* page) { top_ = page; }

signals:
    // `transition` is empty for the style's own, else {forwardMs, reverseMs, slideFraction}.
    void pushRequested(const QUrl& page, const QVariantMap& properties, const QVariantMap& transition);
    void popRequested();
    void popToFirstRequested();
    void depthChanged();

private:
    struct OpenPage {
        int position;
        media::routes::RouteKind kind;
        async::Promise<void> closed;
    };

    std::array<PageOf, media::routes::kRouteKindCount> table_;
    MissingRoutePolicy missingRoutePolicy_ = defaultMissingRoutePolicy();
    std::vector<OpenPage> openPages_;
    int depth_ = 0;
    QPointer<QObject> top_;
};

// The frame's fixed settings and the choice of its first page.
class RootFrame : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString locale READ locale CONSTANT)
public:
    using QObject::QObject;
    QString title() const { return QStringLiteral("Solvantine"); }
    QString locale() const { return QStringLiteral("en_US"); }

    // Firebase ready: the sign-in gate; otherwise the home shell in demo mode. Either is given
    // `firebaseReady`.
    Q_INVOKABLE QUrl firstPage(bool firebaseReady) const;

    // Closes every popup shown in the window of `inside` (dialogs, drawers) but `keep`: a sign-out
    // leaves nothing open above the first page.
    Q_INVOKABLE void closePopups(QQuickItem* inside, QObject* keep) const;
};

}  // namespace solv::shell
