/*
 * Keeps each service pointer as a dynamic property of the QML engine, named by a fixed prefix plus
 * the key, so services of several keys can sit on one engine.
 */
#include "app/ui/view_services.h"

#include <QByteArray>
#include <QQmlEngine>
#include <QVariant>

namespace solv::ui::detail {

namespace {

QByteArray propertyName(const char* key) {
    return QByteArrayLiteral("_solvViewServices:") + key;
}

}  // namespace

void attachViewServices(QQmlEngine& engine, const char* key, void* services) {
    // Attaching under a key already used replaces the earlier pointer.
    engine.setProperty(propertyName(key).constData(), QVariant::fromValue(services));
}

void* attachedViewServices(QQmlEngine* engine, const char* key) {
    void* services = engine ? engine->property(propertyName(key).constData()).value<void*>() : nullptr;
    // A null engine and a missing property both end the process, so callers never get null.
    if (!services) qFatal("No view services of type %s are attached to this QML engine", key);
    return services;
}

}  // namespace solv::ui::detail

namespace solv::ui {

QQmlEngine* engineOf(const QObject* view) {
    return qmlEngine(view);
}

}  // namespace solv::ui
