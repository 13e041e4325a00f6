// The "Recent" page's list: the bound account's recent plays, newest first, each with how far it
// was watched; choosing one plays it again from where it stopped.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QCoroTask>
#include <QQmlParserStatus>

#include <functional>

#include "app/library/library_entries.h"
#include "app/library/library_stores.h"
#include "platform/async/stream.h"

namespace solv::playback {

inline constexpr const char* kNoRecentVideosText = "No recent videos yet.";

// What the page works with; built by the start-up.
struct RecentPlaybackViewServices {
    library::RecentPlaybackStore* recents = nullptr;
    // Plays the entry again for the page of `view`; completes once the player has opened (or did not).
    std::function<QCoro::Task<void>(QObject* view, library::RecentPlaybackEntry)> resumeRecentPlayback;
};

// How far an entry was watched, 0..1; 0 without a duration.
[[nodiscard]] double recentProgress(const library::RecentPlaybackEntry& entry);

class RecentPlaybackList : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString continueText READ continueText CONSTANT)

public:
    enum Role { TitleRole = Qt::UserRole + 1, ProgressRole, ThumbnailBase64Role, ThumbnailUrlRole };

    explicit RecentPlaybackList(QObject* parent = nullptr);

    // Outside QML: what the view takes from its engine.
    void useServices(RecentPlaybackViewServices services);
    void classBegin() override {}
    void componentComplete() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(entries_.size()); }
    [[nodiscard]] QString title() const { return QStringLiteral("Recent"); }
    [[nodiscard]] QString emptyText() const { return QString::fromUtf8(kNoRecentVideosText); }
    [[nodiscard]] QString continueText() const { return QStringLiteral("Continue watching"); }

    Q_INVOKABLE void resume(int row);

signals:
    void countChanged();

private:
    void show(const QList<library::RecentPlaybackEntry>& entries);

    RecentPlaybackViewServices services_;
    bool hasServices_ = false;
    QList<library::RecentPlaybackEntry> entries_;
    async::Subscription subscription_;
};

}  // namespace solv::playback
