// The application's one place for short notices: a line of text at the bottom of the root
// window for 4 seconds. A new notice replaces the one shown. The start-up owns the one instance
// and attaches it to the QML engine (view_services.h), where the Notices singleton finds it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QTimer>

class QQmlEngine;
class QJSEngine;

namespace solv::ui {

class Notices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    // Rises with every notice, so the view can restart its entrance for a replacing one.
    Q_PROPERTY(int serial READ serial NOTIFY changed)
    // A confirmation, shown on a green background.
    Q_PROPERTY(bool success READ isSuccess NOTIFY changed)
public:
    static constexpr int kDurationMs = 4000;

    // No default constructor, so that QML goes through create() to the instance of its engine.
    explicit Notices(QObject* parent);

    static Notices* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] QString text() const { return text_; }
    [[nodiscard]] bool isShown() const { return shown_; }
    [[nodiscard]] int serial() const { return serial_; }
    [[nodiscard]] bool isSuccess() const { return success_; }

    Q_INVOKABLE void show(const QString& text);
    // A confirmation for `durationMs`.
    Q_INVOKABLE void showSuccess(const QString& text, int durationMs);
    Q_INVOKABLE void dismiss();

signals:
    void changed();

private:
    QTimer timer_;
    QString text_;
    bool shown_ = false;
    bool success_ = false;
    int serial_ = 0;
};

}  // namespace solv::ui
