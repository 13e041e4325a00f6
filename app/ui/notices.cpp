/*
 * Holds the single notice QML shows. show and showSuccess overwrite the text, raise serial and
 * restart the one single-shot timer whose timeout calls dismiss, so a replacing notice gets its
 * full time.
 */
#include "app/ui/notices.h"

#include <QQmlEngine>

#include "app/ui/view_services.h"

namespace solv::ui {

Notices* Notices::create(QQmlEngine* engine, QJSEngine*) {
    Notices* notices = &viewServices<Notices>(engine);
    // CppOwnership keeps the QML engine from deleting the instance it was handed.
    QQmlEngine::setObjectOwnership(notices, QQmlEngine::CppOwnership);
    return notices;
}

Notices::Notices(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(kDurationMs);
    connect(&timer_, &QTimer::timeout, this, &Notices::dismiss);
}

void Notices::show(const QString& text) {
    text_ = text;
    shown_ = true;
    success_ = false;
    ++serial_;
    timer_.start(kDurationMs);
    emit changed();
}

void Notices::showSuccess(const QString& text, int durationMs) {
    text_ = text;
    shown_ = true;
    success_ = true;
    ++serial_;
    timer_.start(durationMs);
    emit changed();
}

void Notices::dismiss() {
    timer_.stop();
    // Dismissing with nothing shown emits nothing.
    if (!shown_) return;
    shown_ = false;
    emit changed();
}

}  // namespace solv::ui
