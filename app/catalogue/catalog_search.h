// The search page's view model: the home's titles whose name holds the query at once, then the
// catalogue search 350 ms after the last change, paged while the user scrolls towards the end.
// Every change of the query starts a new request number; answers and errors of older ones are
// dropped.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <QCoroTask>

#include <optional>

#include "app/catalogue/catalog_paging.h"
#include "app/catalogue/poster_grid.h"
#include "app/media/routes.h"

namespace solv::catalogue {

inline constexpr int kSearchDebounceMs = 350;
// Continuations start once the end is this close below the viewport.
inline constexpr double kSearchLoadMoreExtent = 500;
inline constexpr const char* kSearchFailedText = "Could not search the full catalog. Retry.";

class CatalogSearchModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The routes::CatalogSearch of the page.
    Q_PROPERTY(QVariant search READ searchValue WRITE setSearchValue NOTIFY searchChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString hintText READ hintText CONSTANT)
    Q_PROPERTY(QString clearText READ clearText CONSTANT)
    Q_PROPERTY(QString resultsHeading READ resultsHeading CONSTANT)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    // The grid's titles: the shown ones while there is a query.
    Q_PROPERTY(solv::catalogue::PosterTitlesModel* gridTitles READ gridTitles CONSTANT)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool showResults READ showResults NOTIFY changed)
    Q_PROPERTY(QString emptyHeading READ emptyHeading NOTIFY changed)
    // Empty while the query is.
    Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY changed)
    // The view's scroll position: whether it is there, and how far its end lies below the viewport.
    Q_PROPERTY(bool scrollAttached READ scrollAttached WRITE setScrollAttached NOTIFY scrollChanged)
    Q_PROPERTY(double extentBelow READ extentBelow WRITE setExtentBelow NOTIFY scrollChanged)

public:
    // Made by QML: the search comes from the page.
    explicit CatalogSearchModel(QObject* parent = nullptr);
    explicit CatalogSearchModel(media::routes::CatalogSearch search, QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override {}

    [[nodiscard]] QVariant searchValue() const { return QVariant::fromValue(search_); }
    void setSearchValue(const QVariant& value);

    [[nodiscard]] static QString title() { return QStringLiteral("Search"); }
    [[nodiscard]] static QString hintText() { return QStringLiteral("Search movies and series"); }
    [[nodiscard]] static QString clearText() { return QStringLiteral("Clear search"); }
    [[nodiscard]] static QString resultsHeading() { return QStringLiteral("Search results"); }
    [[nodiscard]] QString query() const { return query_; }
    [[nodiscard]] QList<media::MediaItem> shownItems() const;
    [[nodiscard]] PosterTitlesModel* gridTitles() { return &gridTitles_; }
    [[nodiscard]] int shownCount() const { return int(shownItems().size()); }
    [[nodiscard]] QString countText() const;
    [[nodiscard]] bool hasMore() const { return cursor_.hasMore; }
    [[nodiscard]] qint64 nextOffset() const { return cursor_.nextOffset; }
    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] QString errorText() const { return errorText_.value_or(QString()); }
    [[nodiscard]] bool showResults() const { return !query_.isEmpty() && shownCount() > 0; }
    [[nodiscard]] QString emptyHeading() const;
    [[nodiscard]] QString emptyHint() const;
    [[nodiscard]] bool scrollAttached() const { return scrollAttached_; }
    void setScrollAttached(bool attached);
    [[nodiscard]] double extentBelow() const { return extentBelow_; }
    // Every scroll change checks whether to load more.
    void setExtentBelow(double extent);
    [[nodiscard]] int requestId() const { return requestId_; }
    [[nodiscard]] bool debouncing() const { return debounce_.isActive(); }

    Q_INVOKABLE static solv::catalogue::PosterGridLayout gridLayout(double width) {
        return posterGridLayout(width, PosterGridKind::search);
    }
    // Escape without modifiers (repeats too) closes the page.
    Q_INVOKABLE static bool closesPage(int key, int modifiers);

    // The field's change (and, `immediate`, its submit).
    Q_INVOKABLE void onSearchQueryChanged(const QString& text, bool immediate = false);
    // The error's button: the first page again, for the current query.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void loadMoreIfNearEnd();
    // The view drew a frame: the check a merged page asked for runs now, against the new layout.
    Q_INVOKABLE void frameShown();

signals:
    void searchChanged();
    void changed();
    void scrollChanged();

private:
    static QCoro::Task<void> loadSearchPage(QPointer<CatalogSearchModel> self, QString query, int id, bool reset);
    void mergeSearchPage(bool reset, const media::CatalogPage& page, qint64 offset);
    void startLoad(bool reset);
    // Every change goes out through here, with the grid's titles.
    void publish();

    media::routes::CatalogSearch search_;
    QTimer debounce_;
    QString query_;
    std::optional<QList<media::MediaItem>> results_;
    CatalogCursor cursor_;
    bool loading_ = false;
    std::optional<QString> errorText_;
    int requestId_ = 0;
    bool scrollAttached_ = false;
    double extentBelow_ = 0;
    bool checkAfterFrame_ = false;
    // The current query's first server page is in: only then do continuations follow it.
    bool firstPageMerged_ = false;
    PosterTitlesModel gridTitles_;
};

}  // namespace solv::catalogue
