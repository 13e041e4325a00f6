// How views that QML creates get their services. Such types cannot take constructor arguments, so
// the start-up attaches each layer's services to the QML engine before it loads any QML, and a
// view fetches them from its engine when QML begins building it. Tests attach stand-ins the same
// way.
#pragma once

#include <typeinfo>

class QObject;
class QQmlEngine;

namespace solv::ui {

namespace detail {
void attachViewServices(QQmlEngine& engine, const char* key, void* services);
void* attachedViewServices(QQmlEngine* engine, const char* key);
}  // namespace detail

// `services` must outlive every view of the engine.
template <typename Services>
void provideViewServices(QQmlEngine& engine, Services& services) {
    detail::attachViewServices(engine, typeid(Services).name(), &services);
}

// The services attached to the engine. Views built without them are a wiring fault: it stops the
// process.
template <typename Services>
Services& viewServices(QQmlEngine* engine) {
    return *static_cast<Services*>(detail::attachedViewServices(engine, typeid(Services).name()));
}

// The same, for a view that QML is building (from its classBegin on).
QQmlEngine* engineOf(const QObject* view);
template <typename Services>
Services& viewServices(const QObject* view) {
    return viewServices<Services>(engineOf(view));
}

}  // namespace solv::ui
