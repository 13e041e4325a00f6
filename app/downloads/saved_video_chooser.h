// The "Use a saved video?" dialog's state: an older saved file is offered for a request that found
// no saved copy; the user links one, takes the online source, or goes back.
#pragma once

#include "app/media/routes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace solv::downloads {

inline constexpr const char* kChooserChangedText = "This saved file has changed. Reopen the title and try again.";
inline constexpr const char* kChooserUnverifiedText =
    "This saved video could not be verified. You can use the online source.";

// "700.00 MB · Protected .vesk"
[[nodiscard]] QString savedVideoSizeText(qint64 bytes);

class SavedVideoChooserModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The routes::SavedVideoChooser the page was opened with.
    Q_PROPERTY(QVariant request READ request WRITE setRequest NOTIFY requestChanged)
    Q_PROPERTY(QString title READ title NOTIFY requestChanged)
    // {key, title, sizeText} per candidate, in list order.
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY requestChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString introText READ introText CONSTANT)
    Q_PROPERTY(QString useText READ useText CONSTANT)
    Q_PROPERTY(QString backText READ backText CONSTANT)
    Q_PROPERTY(QString onlineText READ onlineText CONSTANT)

public:
    explicit SavedVideoChooserModel(QObject* parent = nullptr);
    ~SavedVideoChooserModel() override;

    [[nodiscard]] QVariant request() const;
    void setRequest(const QVariant& value);
    void setRequest(media::routes::SavedVideoChooser request);

    [[nodiscard]] QString title() const { return request_.title; }
    [[nodiscard]] QVariantList candidates() const;
    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] QString error() const { return error_; }
    [[nodiscard]] bool closed() const { return closed_; }
    [[nodiscard]] static QString heading() { return QStringLiteral("Use a saved video?"); }
    [[nodiscard]] static QString introText() {
        return QStringLiteral("An older saved file has no episode information. Use it only if it is this video.");
    }
    [[nodiscard]] static QString useText() { return QStringLiteral("Use this saved video"); }
    [[nodiscard]] static QString backText() { return QStringLiteral("Back"); }
    [[nodiscard]] static QString onlineText() { return QStringLiteral("Use online source"); }

    // Shown, not closing, and the request still wanted.
    [[nodiscard]] bool isActive() const;

    // Links the candidate at `index` and closes with it when that works.
    Q_INVOKABLE void useCandidate(int index);
    // "Back", Escape: closes without an answer.
    Q_INVOKABLE void back();
    // Closes with the answer to stream instead.
    Q_INVOKABLE void useOnlineSource();
    // The dialog was closed from outside (barrier, system back): no answer, nothing more happens.
    Q_INVOKABLE void dismissed();

signals:
    void requestChanged();
    void stateChanged();
    // The page should close now; the answer is already in the request's `choice`.
    void closeRequested();

private:
    void close(std::optional<media::SavedVideoChoice> choice);
    static QCoro::Task<void> verify(QPointer<SavedVideoChooserModel> self, media::LegacySavedVideo candidate,
                                    media::routes::SavedVideoChooser::UseCandidate onUse);

    media::routes::SavedVideoChooser request_;
    bool busy_ = false;
    bool closed_ = false;
    QString error_;
};

}  // namespace solv::downloads
