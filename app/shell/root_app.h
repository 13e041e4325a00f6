// The root frame's C++ side: the root navigator and the frame's fixed choices.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

class QQmlEngine;
class QJSEngine;

namespace solv::shell {

// The process-wide root navigator: a stack of full pages shown by the root frame.
// C++ asks for pushes and pops; the frame's StackView carries them out.
class RootNavigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
public:
    static RootNavigator* instance();
    static RootNavigator* create(QQmlEngine*, QJSEngine*);

    int depth() const { return depth_; }

    void push(const QUrl& page, const QVariantMap& properties = {});
    void pop();
    void popToFirst();

    // Reported by the frame's StackView.
    Q_INVOKABLE void reportDepth(int depth);

signals:
    void pushRequested(const QUrl& page, const QVariantMap& properties);
    void popRequested();
    void popToFirstRequested();
    void depthChanged();

private:
    explicit RootNavigator(QObject* parent = nullptr) : QObject(parent) {}
    int depth_ = 0;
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

    // Firebase ready: the sign-in gate; otherwise the home shell in demo mode. Until the gate
    // exists, both start on the home shell, which is given `firebaseReady`.
    Q_INVOKABLE QUrl firstPage(bool firebaseReady) const;
};

}  // namespace solv::shell
