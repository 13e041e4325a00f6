// Opening links in the user's browser or the application that owns them.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QUrl>

namespace solv::ui {

// Trims the text; blank or unparsable text does nothing. Every launch error is swallowed.
QCoro::Task<void> openExternalLink(QString link);

// True when something opened; launcher errors propagate.
QCoro::Task<bool> launchExternal(QUrl uri);

class ExternalLink : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE void open(const QString& link);
};

}  // namespace solv::ui
