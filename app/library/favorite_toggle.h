// Marking a title as a favourite from a screen: the heart button's state and texts, and the
// toggle that reports its outcome as a notice.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>

#include <optional>

#include "app/media/media_records.h"
#include "platform/async/stream.h"

namespace solv::ui {
class Notices;
}  // namespace solv::ui

namespace solv::library {

class FavoritesStore;

// What the library's views work with. The start-up attaches one to the QML engine
// (app/ui/view_services.h); both must outlive the views.
struct LibraryViewServices {
    FavoritesStore& favorites;
    ui::Notices& notices;
};

inline constexpr const char* kSignInToSaveFavoritesText = "Sign in to save favorites.";
inline constexpr const char* kRemovedFromFavoritesText = "Removed from favorites";
inline constexpr const char* kSavedToFavoritesText = "Saved to favorites";

// Toggles the title in the favourites of the bound account and shows what happened; without an
// owner it only asks to sign in. No notice once `screen` is gone or the owner changed meanwhile.
// A failed toggle shows nothing and passes its error on.
QCoro::Task<void> toggleFavoriteWithNotice(LibraryViewServices services, QPointer<QObject> screen,
                                           media::MediaItem title, bool wasFavorite);

// The heart button's view model: follows the favourites list for one title.
class FavoriteToggleModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // A MediaItem, or a title's JSON map (its "id" is the title's id).
    Q_PROPERTY(QVariant title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(bool favorite READ isFavorite NOTIFY favoriteChanged)
    Q_PROPERTY(QString toolTip READ toolTip NOTIFY favoriteChanged)
public:
    // Made by QML: the services come from the engine.
    explicit FavoriteToggleModel(QObject* parent = nullptr);
    explicit FavoriteToggleModel(LibraryViewServices services, QObject* parent = nullptr);

    [[nodiscard]] QVariant title() const { return title_; }
    void setTitle(const QVariant& title);
    [[nodiscard]] const media::MediaItem& media() const { return media_; }

    [[nodiscard]] bool isFavorite() const { return favorite_; }
    // "Remove favorite" or "Add favorite".
    [[nodiscard]] QString toolTip() const;

    // Toggles with the state shown now.
    Q_INVOKABLE void toggle();

    void classBegin() override;
    void componentComplete() override {}

signals:
    void titleChanged();
    void favoriteChanged();

private:
    void useServices(LibraryViewServices services);
    void refresh();

    std::optional<LibraryViewServices> services_;
    QVariant title_;
    media::MediaItem media_;
    bool favorite_ = false;
    async::Subscription favorites_;
};

}  // namespace solv::library
