#include "app/shell/root_app.h"

#include <QQmlEngine>

namespace solv::shell {

RootNavigator* RootNavigator::instance() {
    static RootNavigator* navigator = new RootNavigator();
    return navigator;
}

RootNavigator* RootNavigator::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

void RootNavigator::push(const QUrl& page, const QVariantMap& properties) {
    emit pushRequested(page, properties);
}

void RootNavigator::pop() {
    emit popRequested();
}

void RootNavigator::popToFirst() {
    emit popToFirstRequested();
}

void RootNavigator::reportDepth(int depth) {
    if (depth_ == depth) return;
    depth_ = depth;
    emit depthChanged();
}

QUrl RootFrame::firstPage(bool firebaseReady) const {
    // Both start on the home shell; it shows the blocked screen itself for a disabled account.
    Q_UNUSED(firebaseReady);
    return QUrl(QStringLiteral("qrc:/qt/qml/Solvantine/Shell/HomeShell.qml"));
}

}  // namespace solv::shell
