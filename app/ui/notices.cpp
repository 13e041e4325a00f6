#include "app/ui/notices.h"

#include <QQmlEngine>

namespace solv::shell {

Notices* Notices::instance() {
    static Notices* notices = new Notices();
    return notices;
}

Notices* Notices::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

Notices::Notices(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(kDurationMs);
    connect(&timer_, &QTimer::timeout, this, &Notices::dismiss);
}

void Notices::show(const QString& text) {
    text_ = text;
    shown_ = true;
    ++serial_;
    timer_.start();
    emit changed();
}

void Notices::dismiss() {
    timer_.stop();
    if (!shown_) return;
    shown_ = false;
    emit changed();
}

}  // namespace solv::shell
