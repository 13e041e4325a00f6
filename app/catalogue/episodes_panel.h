// The episodes panel of a series' details page: its season chips and one card per episode of the
// shown season, each with every watch and download source of the episode and what is saved of
// them. It reads the title, the season choice and the saved copies from the details model and
// starts its actions through it, so the page's "Watch now" and the panel always agree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>

#include "app/catalogue/title_details.h"

namespace solv::catalogue {

class EpisodesPanelModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(solv::catalogue::TitleDetailsModel* details READ details WRITE setDetails NOTIFY detailsChanged)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    Q_PROPERTY(QString noSourceText READ noSourceText CONSTANT)
    Q_PROPERTY(int shownSeason READ shownSeason NOTIFY panelChanged)
    // "<n> episodes" of the shown season.
    Q_PROPERTY(QString countText READ countText NOTIFY panelChanged)
    // {season, key, label, selected}
    Q_PROPERTY(QVariantList seasonChips READ seasonChips NOTIFY panelChanged)

public:
    enum Role {
        NumberRole = Qt::UserRole + 1,  // "01"
        LabelRole,
        EpisodeIndexRole,  // in the title's episode list
        TileKeyRole,
        ExpandedRole,
        DownloadedRole,  // any of its sources is saved
        SourceButtonsRole,  // {label, subtitle, icon, highlighted, saved}: watch sources, then download
    };

    explicit EpisodesPanelModel(QObject* parent = nullptr);

    [[nodiscard]] TitleDetailsModel* details() const { return details_; }
    void setDetails(TitleDetailsModel* details);

    [[nodiscard]] static QString heading() { return QStringLiteral("Episodes"); }
    [[nodiscard]] static QString hint() { return QStringLiteral("Choose an episode to watch or download."); }
    [[nodiscard]] static QString noSourceText() { return QStringLiteral("No source is available for this episode yet."); }
    [[nodiscard]] int shownSeason() const;
    [[nodiscard]] QString countText() const;
    [[nodiscard]] QVariantList seasonChips() const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void selectSeason(int season);
    Q_INVOKABLE void setExpanded(int row, bool expanded);
    // Button `button` of the card at `row`, counted over its watch and then its download sources.
    Q_INVOKABLE void pressSource(int row, int button);

signals:
    void detailsChanged();
    void panelChanged();

private:
    struct Source {
        media::MediaLink link;
        media::ServerAction action = media::ServerAction::watch;
        bool saved = false;
    };
    // What a card shows, worked out once per change of the title or the saved copies, and only for
    // the cards the view asks for.
    struct Card {
        QList<Source> sources;
        QVariantList buttons;
        bool downloaded = false;
    };

    [[nodiscard]] const media::MediaItem* title() const;
    [[nodiscard]] QList<int> shownEpisodes() const;
    [[nodiscard]] QList<Source> sourcesOf(int episodeIndex) const;
    [[nodiscard]] QString tileKey(int row) const;
    [[nodiscard]] static QVariantList sourceButtons(const QList<Source>& sources);
    [[nodiscard]] const Card& card(int row) const;
    void update();

    QPointer<TitleDetailsModel> details_;
    QString titleId_;
    int season_ = 0;
    QList<int> rows_;
    mutable QList<std::optional<Card>> cards_;
    // Open or closed tiles by key, for as long as the page lives.
    QHash<QString, bool> expanded_;
};

}  // namespace solv::catalogue
