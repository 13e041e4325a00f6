/*
 * Wraps the application's clipboard, touching it only while a QGuiApplication is the running
 * instance.
 */
#include "platform/system/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace solv::system {

namespace {
QClipboard* systemClipboard() {
    // qobject_cast gives null both when no application exists and when it is only a
    // QCoreApplication.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    return QGuiApplication::clipboard();
}
}  // namespace

void copyText(const QString& text) {
    if (QClipboard* clipboard = systemClipboard()) clipboard->setText(text);
}

QString clipboardText() {
    const QClipboard* clipboard = systemClipboard();
    return clipboard ? clipboard->text() : QString();
}

}  // namespace solv::system
