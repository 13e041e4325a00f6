// The "Downloads" page's state: the downloads in progress and the saved videos of the history,
// with their texts and actions.
#pragma once

#include "app/downloads/download_service.h"
#include "app/downloads/saved_download_history.h"
#include "app/media/media_records.h"
#include "app/media/routes.h"
#include "app/ui/keyed_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace solv::ui {
class Notices;
}  // namespace solv::ui

namespace solv::downloads {

// What the page works with; the start-up attaches one to the QML engine.
struct DownloadsViewServices {
    media::routes::Navigator& navigator;
    ui::Notices& notices;
    SavedDownloadHistory& history;
    // The titles whose posters saved videos without one borrow: the catalogue's list, or the demo
    // list when the catalogue does not answer in time. Never fails.
    std::function<QCoro::Task<QList<media::MediaItem>>()> catalogueTitles;
    DownloadService downloads;
    std::function<int()> sessionGeneration;
    std::function<bool(int generation)> isSessionCurrent;
    // "Play": the player on `record` for the page `view`, with the saved list the page shows.
    std::function<QCoro::Task<void>(QPointer<QObject> view, SavedDownload record, QList<SavedDownload> saved)>
        playSaved{};
};

// The line under a download's progress bar.
[[nodiscard]] QString downloadStatusLine(const DownloadEntry& entry);
// "Queued", "--" without a known size, else the whole percent.
[[nodiscard]] QString downloadPercentText(const DownloadEntry& entry);

// Lower case, without an " - Episode N..." tail and without anything but Latin letters and digits.
[[nodiscard]] QString normalizeSavedTitle(const QString& text);
// The first catalogue title equal to the saved one, or containing it, or contained in it, once both
// are normalised; none for a title that normalises to "".
[[nodiscard]] std::optional<media::MediaItem> findCatalogueItemForTitle(const QString& title,
                                                                           const QList<media::MediaItem>& items);
// Saved videos without a poster take the poster of their catalogue title; the history keeps them as
// they are.
[[nodiscard]] QList<SavedDownload> withCatalogueThumbnails(QList<SavedDownload> records,
                                                           const QList<media::MediaItem>& items);
[[nodiscard]] bool hasThumbnail(const SavedDownload& record);

class DownloadsScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The routes::Downloads value the page was opened with; a request in it starts at once.
    Q_PROPERTY(QVariant request READ request WRITE setRequest NOTIFY requestChanged)
    // Roles key, title, percentText, progress (-1: none), indeterminate, statusLine, errorText,
    // stateIcon ("error", "queued", "done", "downloading" or "paused"), resumeText, canResume,
    // canPause, thumbnailUrl and thumbnailBase64, one card per download shown: a progress report
    // changes its card in place, so the card keeps its press and its focus while bytes arrive.
    Q_PROPERTY(solv::ui::KeyedListModel* activeDownloads READ activeDownloads CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY activeChanged)
    Q_PROPERTY(QString pauseText READ pauseText CONSTANT)
    Q_PROPERTY(QString removeText READ removeText CONSTANT)
    Q_PROPERTY(bool loadingSaved READ loadingSaved NOTIFY savedChanged)
    Q_PROPERTY(bool savedFailed READ savedFailed NOTIFY savedChanged)
    // Roles path (the key), number, title, infoText, protectedVault, thumbnailUrl and thumbnailBase64,
    // one row per saved video: a reload keeps the cards of the files that stay, and their focus.
    Q_PROPERTY(solv::ui::KeyedListModel* savedVideos READ savedVideos CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString loadingText READ loadingText CONSTANT)
    Q_PROPERTY(QString retryText READ retryText CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString playText READ playText CONSTANT)
    Q_PROPERTY(QString deleteText READ deleteText CONSTANT)
    Q_PROPERTY(QString protectedText READ protectedText CONSTANT)

public:
    explicit DownloadsScreenModel(QObject* parent = nullptr);
    ~DownloadsScreenModel() override;

    // Outside QML: what the view would take from its engine. Call before componentComplete.
    void useServices(DownloadsViewServices* services) { services_ = services; }
    void classBegin() override {}
    void componentComplete() override;

    [[nodiscard]] QVariant request() const { return QVariant::fromValue(request_); }
    void setRequest(const QVariant& value);
    [[nodiscard]] ui::KeyedListModel* activeDownloads() { return &active_; }
    [[nodiscard]] QList<DownloadEntry> shownEntries() const;
    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] static QString pauseText() { return QStringLiteral("Pause"); }
    [[nodiscard]] static QString removeText() { return QStringLiteral("Remove"); }
    [[nodiscard]] bool loadingSaved() const { return loadingSaved_; }
    [[nodiscard]] bool savedFailed() const { return savedFailed_; }
    [[nodiscard]] ui::KeyedListModel* savedVideos() { return &savedVideos_; }
    [[nodiscard]] const QList<SavedDownload>& savedDownloads() const { return saved_; }
    [[nodiscard]] static QString title() { return QStringLiteral("Downloads"); }
    [[nodiscard]] static QString heading() { return QStringLiteral("Saved videos"); }
    [[nodiscard]] static QString subtitle() {
        return QStringLiteral("Encrypted .vesk videos, protected on this device.");
    }
    [[nodiscard]] static QString loadingText() { return QStringLiteral("Securing saved videos..."); }
    [[nodiscard]] static QString retryText() {
        return QStringLiteral("Saved videos could not be secured. Try again.");
    }
    [[nodiscard]] static QString emptyText() { return QStringLiteral("No downloads yet."); }
    [[nodiscard]] static QString playText() { return QStringLiteral("Play"); }
    [[nodiscard]] static QString deleteText() { return QStringLiteral("Delete"); }
    [[nodiscard]] static QString protectedText() { return QStringLiteral("Protected .vesk"); }

    // Reloads (and repairs) the saved list; the old list stays on screen until the new one is in.
    Q_INVOKABLE void refreshSavedList();
    // Plays the saved video at `index` offline.
    Q_INVOKABLE void playSaved(int index);
    // Deletes the saved video at `index` without asking; its title and " deleted" are noticed.
    Q_INVOKABLE void deleteSaved(int index);
    // The actions of the shown download of key `key`.
    Q_INVOKABLE void resumeDownload(const QString& key);
    Q_INVOKABLE void pauseDownload(const QString& key);
    Q_INVOKABLE void removeDownload(const QString& key);

signals:
    void savedChanged();
    void activeChanged();
    void requestChanged();

private:
    static QCoro::Task<void> refresh(QPointer<DownloadsScreenModel> self, DownloadsViewServices* services, int serial);
    static QCoro::Task<void> remove(QPointer<DownloadsScreenModel> self, DownloadsViewServices* services,
                                    SavedDownload record);

    void start(DownloadRequest request, int generation);
    [[nodiscard]] bool canResume(const DownloadEntry& entry) const;
    [[nodiscard]] std::optional<DownloadEntry> shownEntry(const QString& key) const;
    void entriesChanged();
    void updateActive();
    static QCoro::Task<void> stop(QPointer<DownloadsScreenModel> self, DownloadService downloads, DownloadEntry entry,
                                  bool remove);

    DownloadsViewServices* services_ = nullptr;
    media::routes::Downloads request_;
    bool busy_ = false;
    ui::KeyedListModel active_{{"key", "title", "percentText", "progress", "indeterminate", "statusLine", "errorText",
                                "stateIcon", "resumeText", "canResume", "canPause", "thumbnailUrl",
                                "thumbnailBase64"}};
    QSet<QString> entryKeys_;
    async::Subscription entriesSubscription_;
    async::Subscription currentSubscription_;
    QList<SavedDownload> saved_;
    ui::KeyedListModel savedVideos_{
        {"path", "number", "title", "infoText", "protectedVault", "thumbnailUrl", "thumbnailBase64"}};
    bool loadingSaved_ = true;
    bool savedFailed_ = false;
    int refreshSerial_ = 0;
};

}  // namespace solv::downloads
