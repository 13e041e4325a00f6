// The paged grids of titles: a row's or a category's listing, stepping through pages of 100 and
// loading further titles from the catalogue as the user reaches the last page.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <optional>

#include "app/catalogue/catalog_paging.h"
#include "app/catalogue/poster_grid.h"
#include "app/media/routes.h"
#include "app/services/firebase_app.h"

namespace solv::ui {
class Notices;
}  // namespace solv::ui

namespace solv::catalogue {

inline constexpr int kListingPageLength = 100;
inline constexpr int kMaxListingPageCount = 999999;
inline constexpr const char* kListingLoadFailedText = "Could not load the catalog. Retry.";
inline constexpr const char* kListingNextFailedText = "Could not load the next page. Retry.";

// Pages of 100 for `count` titles: at least 1, at most 999,999.
[[nodiscard]] int listingPageCount(qsizetype count);

// The "Movies" or "Series" listing: every title of the kind from the catalogue search.
[[nodiscard]] media::routes::CatalogListing categoryListing(const QString& title, media::MediaType type,
                                                     services::FirebaseAccess firebase);

class CatalogListingModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The routes::CatalogListing shown; read once, when the page is complete.
    Q_PROPERTY(QVariant listing READ listingValue WRITE setListingValue NOTIFY titleChanged)
    // Without a listing: the category page of "movie" or "series", under `categoryTitle`.
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY titleChanged)
    Q_PROPERTY(QString categoryTitle READ categoryTitle WRITE setCategoryTitle NOTIFY titleChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    // The titles of the page on screen.
    Q_PROPERTY(solv::catalogue::PosterTitlesModel* visibleTitles READ visibleTitles CONSTANT)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY changed)
    Q_PROPERTY(int pageIndex READ pageIndex NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString headerText READ headerText NOTIFY changed)
    Q_PROPERTY(bool previousEnabled READ previousEnabled NOTIFY changed)
    Q_PROPERTY(bool nextEnabled READ nextEnabled NOTIFY changed)
    // Loading with nothing to show yet.
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY changed)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY titleChanged)
    Q_PROPERTY(QString previousPageText READ previousPageText CONSTANT)
    Q_PROPERTY(QString nextPageText READ nextPageText CONSTANT)

public:
    // Made by QML: the services come from the engine.
    explicit CatalogListingModel(QObject* parent = nullptr);
    // Starts loading at once.
    CatalogListingModel(media::routes::CatalogListing listing, ui::Notices& notices, QObject* parent = nullptr);

    void classBegin() override;
    void componentComplete() override;

    [[nodiscard]] QVariant listingValue() const;
    void setListingValue(const QVariant& value);
    [[nodiscard]] QString category() const { return category_; }
    void setCategory(const QString& category);
    [[nodiscard]] QString categoryTitle() const { return categoryTitle_; }
    void setCategoryTitle(const QString& title);
    [[nodiscard]] QString title() const { return listing_.title; }

    [[nodiscard]] const QList<media::MediaItem>& items() const { return items_; }
    [[nodiscard]] QList<media::MediaItem> visibleItems() const;
    [[nodiscard]] PosterTitlesModel* visibleTitles() { return &visibleTitles_; }
    [[nodiscard]] int itemCount() const { return int(items_.size()); }
    [[nodiscard]] int pageIndex() const { return pageIndex_; }
    [[nodiscard]] int pageCount() const { return listingPageCount(items_.size()); }
    [[nodiscard]] bool hasMore() const { return cursor_.hasMore; }
    [[nodiscard]] qint64 nextOffset() const { return cursor_.nextOffset; }
    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] QString headerText() const;
    [[nodiscard]] bool previousEnabled() const { return pageIndex_ > 0; }
    [[nodiscard]] bool nextEnabled() const;
    [[nodiscard]] bool showProgress() const { return loading_ && items_.isEmpty(); }
    [[nodiscard]] bool showEmpty() const { return !loading_ && items_.isEmpty(); }
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] static QString previousPageText() { return QStringLiteral("Previous page"); }
    [[nodiscard]] static QString nextPageText() { return QStringLiteral("Next page"); }

    Q_INVOKABLE static solv::catalogue::PosterGridLayout gridLayout(double width) {
        return posterGridLayout(width, PosterGridKind::listing);
    }

    // The "Next page" action: the next loaded page, else a further load.
    Q_INVOKABLE void nextPage();
    Q_INVOKABLE void previousPage();

signals:
    void titleChanged();
    void changed();

private:
    static QCoro::Task<void> loadFirstPage(QPointer<CatalogListingModel> self);
    static QCoro::Task<void> loadNextPage(QPointer<CatalogListingModel> self);
    void start();
    void setLoading(bool loading);
    // Every change goes out through here, with the page's titles.
    void publish();

    ui::Notices* notices_ = nullptr;
    std::optional<services::FirebaseAccess> firebase_;
    media::routes::CatalogListing listing_;
    QString category_;
    QString categoryTitle_;
    bool started_ = false;

    QList<media::MediaItem> items_;
    int pageIndex_ = 0;
    CatalogCursor cursor_;
    bool loading_ = false;
    PosterTitlesModel visibleTitles_;
};

}  // namespace solv::catalogue
