// The favourites page's view model: the account's favourite titles, newest first, following the
// favourites list while the page is open.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariant>

#include "app/catalogue/poster_grid.h"
#include "app/media/media_records.h"
#include "platform/async/stream.h"

namespace solv::library {
class FavoritesStore;
}  // namespace solv::library

namespace solv::catalogue {

// A plain C string, turned into a QString by emptyText.
inline constexpr const char* kNoFavoritesText = "No favorites yet.";

// Implements QQmlParserStatus so that a QML-made instance can subscribe in classBegin.
class FavoritesGridModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(solv::catalogue::PosterTitlesModel* titles READ titles CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString headerText READ headerText NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)

public:
    // Made by QML: the store comes from the engine.
    explicit FavoritesGridModel(QObject* parent = nullptr);
    // Follows the given store at once, with no engine involved.
    explicit FavoritesGridModel(library::FavoritesStore& favorites, QObject* parent = nullptr);

    void classBegin() override;
    // Nothing is left to do once the bindings are in.
    void componentComplete() override {}

    [[nodiscard]] static QString title() { return QStringLiteral("Favorites"); }
    // The titles in the store's order, the same list handed to the poster model.
    [[nodiscard]] const QList<media::MediaItem>& items() const { return items_; }
    [[nodiscard]] PosterTitlesModel* titles() { return &titles_; }
    [[nodiscard]] int count() const { return int(items_.size()); }
    // Three favourites give "3 saved".
    [[nodiscard]] QString headerText() const { return QStringLiteral("%1 saved").arg(items_.size()); }
    [[nodiscard]] static QString emptyText() { return QString::fromUtf8(kNoFavoritesText); }

    // Static: the columns depend only on the width and on this being the favourites kind of grid.
    Q_INVOKABLE static solv::catalogue::PosterGridLayout gridLayout(double width) {
        return posterGridLayout(width, PosterGridKind::favorites);
    }

signals:
    // Emitted only when the list of titles actually changes; count and headerText follow it.
    void changed();

private:
    void follow(library::FavoritesStore& favorites);

    // The last list from the stream, compared against each new one.
    QList<media::MediaItem> items_;
    PosterTitlesModel titles_;
    // Holds the store listener for as long as the model lives.
    async::Subscription subscription_;
};

}  // namespace solv::catalogue
