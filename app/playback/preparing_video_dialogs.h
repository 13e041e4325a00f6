// The "Preparing video" dialog of the root window: shown while at least one resolve that asked for
// it runs. The start-up owns the one instance and attaches it to the QML engine.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include <memory>

#include "app/playback/link_resolution.h"

class QQmlEngine;
class QJSEngine;

namespace solv::playback {

class PreparingVideoDialogs : public QObject, public ProgressDialogs {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)
public:
    // No default constructor, so that QML goes through create() to the instance of its engine.
    explicit PreparingVideoDialogs(QObject* parent);
    static PreparingVideoDialogs* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] bool isShown() const { return *open_ > 0; }
    std::unique_ptr<ShownDialog> showPreparingVideo() override;

signals:
    void shownChanged();

private:
    // Shared with the handles, which may outlive a dialog host torn down first.
    std::shared_ptr<int> open_ = std::make_shared<int>(0);
};

}  // namespace solv::playback
