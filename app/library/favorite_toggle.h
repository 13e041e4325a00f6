// Marking a title as a favourite from a screen: the heart button's state and texts, and the
// toggle that reports its outcome as a notice.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "app/media/media_records.h"
#include "platform/async/stream.h"

namespace solv::catalogue {

inline constexpr const char* kSignInToSaveFavoritesText = "Sign in to save favorites.";
inline constexpr const char* kRemovedFromFavoritesText = "Removed from favorites";
inline constexpr const char* kSavedToFavoritesText = "Saved to favorites";

// Toggles the title in the favourites of the bound account and shows what happened; without an
// owner it only asks to sign in. No notice once `screen` is gone or the owner changed meanwhile.
// A failed toggle shows nothing and passes its error on.
QCoro::Task<void> toggleFavoriteWithNotice(QPointer<QObject> screen, MediaItem title, bool wasFavorite);

// The heart button's view model: follows the favourites list for one title.
class FavoriteToggleModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A MediaItem, or a title's JSON map (its "id" is the title's id).
    Q_PROPERTY(QVariant title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(bool favorite READ isFavorite NOTIFY favoriteChanged)
    Q_PROPERTY(QString toolTip READ toolTip NOTIFY favoriteChanged)
public:
    explicit FavoriteToggleModel(QObject* parent = nullptr);

    [[nodiscard]] QVariant title() const { return title_; }
    void setTitle(const QVariant& title);
    [[nodiscard]] const MediaItem& media() const { return media_; }

    [[nodiscard]] bool isFavorite() const { return favorite_; }
    // "Remove favorite" or "Add favorite".
    [[nodiscard]] QString toolTip() const;

    // Toggles with the state shown now.
    Q_INVOKABLE void toggle();

signals:
    void titleChanged();
    void favoriteChanged();

private:
    void refresh();

    QVariant title_;
    MediaItem media_;
    bool favorite_ = false;
    async::Subscription favorites_;
};

}  // namespace solv::catalogue
