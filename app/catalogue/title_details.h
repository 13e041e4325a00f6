// The title details screen's model: the live record of one title, its sources, the saved copies
// among them, the season choice and the texts of its header, actions and sources panel. Playing,
// downloading and finding saved copies go through the two interfaces below.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

#include "app/catalogue/details_layout.h"
#include "app/media/media_action_request.h"
#include "app/media/media_records.h"
#include "app/media/series_playback_context.h"
#include "platform/async/stream.h"

namespace solv::catalogue {

// The fields that identify one source's request, and so its saved copy on this device.
struct SourceRequest {
    QString url;
    QString ingestBaseUrl;
    QString telegramLink;
    QString mediaId;
    QString telegramChat;
    std::optional<qint64> telegramMessageId;
    int seasonNumber = 0;
    QString episodeLabel;

    friend bool operator==(const SourceRequest&, const SourceRequest&) = default;
};

[[nodiscard]] size_t qHash(const SourceRequest& request, size_t seed = 0);

class MediaActionStarter {
public:
    virtual ~MediaActionStarter() = default;
    // Completes once the action has finished; it reports its own failures.
    virtual QCoro::Task<void> startMediaAction(media::MediaActionRequest request) = 0;
};

class SavedCopyFinder {
public:
    virtual ~SavedCopyFinder() = default;
    // The requests among `requests` that have a saved copy on this device. May throw.
    virtual QCoro::Task<QList<SourceRequest>> findSavedCopies(QList<SourceRequest> requests) = 0;
};

// Sources of a title or an episode, the own Telegram link in front.
[[nodiscard]] QList<media::MediaLink> watchSources(const media::MediaItem& title);
[[nodiscard]] QList<media::MediaLink> downloadSources(const media::MediaItem& title);
[[nodiscard]] QList<media::MediaLink> watchSources(const media::MediaEpisode& episode);
[[nodiscard]] QList<media::MediaLink> downloadSources(const media::MediaEpisode& episode);

// A series with at least one episode; only such a title shows episodes.
[[nodiscard]] bool isEpisodic(const media::MediaItem& title);
// The distinct season numbers of the episodes, ascending.
[[nodiscard]] QList<int> seasonsOf(const media::MediaItem& title);

// The request of a title source, or of an episode's source.
[[nodiscard]] SourceRequest requestForSource(const media::MediaItem& title, const QString& url,
                                             const media::MediaEpisode* episode = nullptr);
// Every request whose saved copy the screen shows: the title's own sources unless it is a series,
// then each episode's watch and download sources.
[[nodiscard]] QList<SourceRequest> savedCopyRequests(const media::MediaItem& title);

// What the screen needs from outside. A missing starter or finder does nothing: no source plays
// and none shows as saved.
struct TitleDetailsDeps {
    MediaActionStarter* actions = nullptr;
    SavedCopyFinder* savedCopies = nullptr;
    // The live record of a title; none for no stream.
    std::function<async::Stream<std::optional<media::MediaItem>>(const QString& id)> watchTitle;
};

class TitleDetailsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QVariant title READ title WRITE setTitleValue NOTIFY titleChanged)
    Q_PROPERTY(QString id READ id NOTIFY titleChanged)
    Q_PROPERTY(QString name READ name NOTIFY titleChanged)
    Q_PROPERTY(QString kindText READ kindText NOTIFY titleChanged)
    Q_PROPERTY(QString posterUrl READ posterUrl NOTIFY titleChanged)
    Q_PROPERTY(QString posterBase64 READ posterBase64 NOTIFY titleChanged)
    Q_PROPERTY(QString transitionTag READ transitionTag NOTIFY titleChanged)
    Q_PROPERTY(QString description READ description NOTIFY titleChanged)
    Q_PROPERTY(QString descriptionText READ descriptionText NOTIFY titleChanged)
    Q_PROPERTY(bool episodic READ episodic NOTIFY titleChanged)
    Q_PROPERTY(QVariantList infoChips READ infoChips NOTIFY titleChanged)
    Q_PROPERTY(QStringList genreChips READ genreChips NOTIFY titleChanged)
    Q_PROPERTY(QList<int> seasons READ seasons NOTIFY titleChanged)
    Q_PROPERTY(int selectedSeason READ selectedSeason NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap primaryAction READ primaryAction NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap secondaryAction READ secondaryAction NOTIFY stateChanged)
    Q_PROPERTY(QString sourcesSubtitle READ sourcesSubtitle NOTIFY titleChanged)
    Q_PROPERTY(QVariantList watchSourceButtons READ watchSourceButtons NOTIFY stateChanged)
    Q_PROPERTY(QVariantList downloadSourceButtons READ downloadSourceButtons NOTIFY stateChanged)
    Q_PROPERTY(QString noWatchSourceText READ noWatchSourceText CONSTANT)
    Q_PROPERTY(QString noDownloadSourceText READ noDownloadSourceText CONSTANT)

public:
    explicit TitleDetailsModel(QObject* parent = nullptr);
    ~TitleDetailsModel() override;

    // Outside QML: what the view would take from its engine. Call before setTitle.
    void useDeps(TitleDetailsDeps deps);
    void classBegin() override {}
    void componentComplete() override;

    [[nodiscard]] QVariant title() const { return QVariant::fromValue(current_); }
    void setTitleValue(const QVariant& value);
    // The input title: shown at once, then followed live when a stream is at hand.
    void setTitle(const media::MediaItem& title);
    [[nodiscard]] const media::MediaItem& current() const { return current_; }

    [[nodiscard]] QString id() const { return current_.id; }
    [[nodiscard]] QString name() const { return current_.title; }
    [[nodiscard]] QString kindText() const;
    [[nodiscard]] QString posterUrl() const { return current_.posterUrl; }
    [[nodiscard]] QString posterBase64() const { return current_.posterBase64; }
    [[nodiscard]] QString transitionTag() const;
    [[nodiscard]] QString description() const { return current_.description; }
    [[nodiscard]] QString descriptionText() const;
    [[nodiscard]] bool episodic() const { return isEpisodic(current_); }
    // {text, selected}: the quality, and for a series its episodes and seasons.
    [[nodiscard]] QVariantList infoChips() const;
    [[nodiscard]] QStringList genreChips() const;
    [[nodiscard]] QList<int> seasons() const { return seasonsOf(current_); }
    // -1 for none: the first season.
    [[nodiscard]] int selectedSeason() const { return selectedSeason_.value_or(-1); }
    // {label, subtitle, icon, enabled}
    [[nodiscard]] QVariantMap primaryAction() const;
    [[nodiscard]] QVariantMap secondaryAction() const;
    [[nodiscard]] QString sourcesSubtitle() const;
    // {label, subtitle, saved}, one per source.
    [[nodiscard]] QVariantList watchSourceButtons() const;
    [[nodiscard]] QVariantList downloadSourceButtons() const;
    [[nodiscard]] static QString noWatchSourceText();
    [[nodiscard]] static QString noDownloadSourceText();

    [[nodiscard]] bool isSaved(const SourceRequest& request) const { return savedCopies_.contains(request); }

    Q_INVOKABLE static solv::catalogue::DetailsHeaderLayout headerLayout(double width, double height,
                                                                         double textScale) {
        return detailsHeaderLayout(width, height, textScale);
    }
    Q_INVOKABLE static bool actionsSideBySide(double actionsWidth, double textScale) {
        return detailsActionsSideBySide(actionsWidth, textScale);
    }

    Q_INVOKABLE void selectSeason(int season);
    Q_INVOKABLE void pressPrimary();
    Q_INVOKABLE void pressSecondary();
    // One button of the sources panel: 0 for watch, 1 for download.
    Q_INVOKABLE void pressSource(int action, int index);

    // Completes when the saved-copy map was replaced, or the answer dropped.
    QCoro::Task<void> refreshSavedCopies();
    QCoro::Task<void> startSourceAction(media::MediaLink source, media::ServerAction action);
    QCoro::Task<void> playEpisode(int episodeIndex, media::MediaLink source);
    // One source of one episode, with the series context the player needs for the next episode.
    QCoro::Task<void> startEpisodeAction(int episodeIndex, media::MediaLink source, media::ServerAction action);

signals:
    void titleChanged();
    // The season choice, the saved copies or the record changed what the actions show.
    void stateChanged();
    // "Episodes" was pressed: the page scrolls to the episodes panel.
    void episodesRequested();

private:
    struct EpisodeChoice {
        int episodeIndex = -1;
        std::optional<media::MediaLink> source;
        bool offline = false;
    };
    struct FilmChoice {
        std::optional<media::MediaLink> saved;
    };

    // Hands the request on, then re-reads the saved copies while the screen lives.
    static QCoro::Task<void> runAction(QPointer<TitleDetailsModel> self, MediaActionStarter* actions,
                                       media::MediaActionRequest request);
    void showRecord(const media::MediaItem& record);
    void listen();
    [[nodiscard]] EpisodeChoice episodeChoice() const;
    [[nodiscard]] FilmChoice filmChoice() const;
    [[nodiscard]] QVariantList sourceButtons(media::ServerAction action) const;

    TitleDetailsDeps deps_;
    bool depsGiven_ = false;
    bool ready_ = false;
    bool shown_ = false;
    media::MediaItem current_;
    std::optional<int> selectedSeason_;
    int generation_ = 0;
    async::Subscription subscription_;
    int savedCopiesRequest_ = 0;
    // Looked up for every source of every shown episode.
    QSet<SourceRequest> savedCopies_;
};

}  // namespace solv::catalogue
