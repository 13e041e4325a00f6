/*
 * Drives the search page: each query change immediately shows the home's matching live titles,
 * then asks the catalogue search for a first page, either at once or after the single-shot
 * debounce. Later pages load while the view reports its end near the viewport. Each load captures
 * the request number current when it started and, after awaiting, is dropped if the model is gone
 * or the query has changed since. Every visible change goes out through publish().
 */
#include "app/catalogue/catalog_search.h"

#include "platform/async/detach.h"

namespace solv::catalogue {

CatalogSearchModel::CatalogSearchModel(QObject* parent) : QObject(parent) {
    debounce_.setSingleShot(true);
    debounce_.setInterval(kSearchDebounceMs);
    // The debounced load takes query_ and requestId_ as they are when the timer fires.
    connect(&debounce_, &QTimer::timeout, this, [this] { startLoad(true); });
}

CatalogSearchModel::CatalogSearchModel(media::routes::CatalogSearch search, QObject* parent)
    : CatalogSearchModel(parent) {
    search_ = std::move(search);
}

void CatalogSearchModel::setSearchValue(const QVariant& value) {
    // Values of any other type are ignored and leave the search unchanged.
    if (value.metaType() != QMetaType::fromType<media::routes::CatalogSearch>()) return;
    search_ = value.value<media::routes::CatalogSearch>();
    emit searchChanged();
}

QList<media::MediaItem> CatalogSearchModel::shownItems() const {
    // Server results, once any page is merged, replace the local matches entirely.
    if (results_) return *results_;
    return search_.liveTitles ? localTitleMatches(search_.liveTitles->value(), query_) : QList<media::MediaItem>();
}

void CatalogSearchModel::publish() {
    // The grid stays empty without a query or without titles, so it never shows stale results.
    gridTitles_.setTitles(showResults() ? shownItems() : QList<media::MediaItem>());
    emit changed();
}

QString CatalogSearchModel::countText() const {
    // For example, 20 shown titles with more to fetch read "20+ titles", and one title without
    // more reads "1 title".
    const int count = shownCount();
    return QStringLiteral("%1%2 %3")
        .arg(count)
        .arg(cursor_.hasMore ? QStringLiteral("+") : QString())
        .arg(count == 1 ? QStringLiteral("title") : QStringLiteral("titles"));
}

QString CatalogSearchModel::emptyHeading() const {
    if (query_.isEmpty()) return QStringLiteral("Find a movie or series");
    return loading_ ? QStringLiteral("Searching the full catalog\u2026") : QStringLiteral("No titles found");
}

QString CatalogSearchModel::emptyHint() const {
    return query_.isEmpty() ? QString() : QStringLiteral("Try another movie or series title.");
}

void CatalogSearchModel::setScrollAttached(bool attached) {
    if (scrollAttached_ == attached) return;
    scrollAttached_ = attached;
    emit scrollChanged();
}

void CatalogSearchModel::setExtentBelow(double extent) {
    // Adding 1 keeps qFuzzyCompare usable when either extent is 0.
    if (qFuzzyCompare(extentBelow_ + 1, extent + 1)) return;
    extentBelow_ = extent;
    emit scrollChanged();
    loadMoreIfNearEnd();
}

bool CatalogSearchModel::closesPage(int key, int modifiers) {
    return key == Qt::Key_Escape && (modifiers & Qt::KeyboardModifierMask) == Qt::NoModifier;
}

void CatalogSearchModel::onSearchQueryChanged(const QString& text, bool immediate) {
    const QString query = text.trimmed();
    debounce_.stop();
    // Bumping the number makes any in-flight answer for the old query be dropped on arrival.
    ++requestId_;
    query_ = query;
    results_.reset();
    if (!query.isEmpty() && search_.liveTitles) results_ = localTitleMatches(search_.liveTitles->value(), query);
    cursor_ = {0, !query.isEmpty(), 0};
    // Cleared here because an older load may still be awaiting, and its answer will never clear
    // it; otherwise the guard in loadSearchPage would block the new query.
    loading_ = false;
    errorText_.reset();
    checkAfterFrame_ = false;
    firstPageMerged_ = false;
    publish();
    if (query.isEmpty()) return;
    if (immediate) {
        startLoad(true);
    } else {
        debounce_.start();
    }
}

void CatalogSearchModel::retry() {
    if (query_.isEmpty()) return;
    startLoad(true);
}

void CatalogSearchModel::loadMoreIfNearEnd() {
    // Before the first page, a scroll would page on from the local matches and, loading, make the
    // debounced first request give way.
    if (!firstPageMerged_) return;
    if (!scrollAttached_ || extentBelow_ > kSearchLoadMoreExtent || !cursor_.hasMore || loading_) return;
    if (!query_.isEmpty()) startLoad(false);
}

void CatalogSearchModel::frameShown() {
    if (!checkAfterFrame_) return;
    checkAfterFrame_ = false;
    loadMoreIfNearEnd();
}

void CatalogSearchModel::startLoad(bool reset) {
    async::detach(loadSearchPage(this, query_, requestId_, reset), "Catalogue search page");
}

QCoro::Task<void> CatalogSearchModel::loadSearchPage(QPointer<CatalogSearchModel> self, QString query, int id,
                                                     bool reset) {
    // The first await has not happened yet, so self is still live here.
    if (self->loading_ || (!reset && !self->cursor_.hasMore) || !self->search_.search) co_return;
    const qint64 offset = reset ? 0 : self->cursor_.nextOffset;
    const int limit = reset ? kFirstCatalogPageLimit : kNextCatalogPageLimit;
    if (id == self->requestId_) {
        self->loading_ = true;
        self->publish();
    }
    std::optional<media::CatalogPage> page;
    try {
        page = co_await self->search_.search(query, offset, limit);
    } catch (...) {
        // Told below, when it is still the current request's.
    }
    // After the await, the model may be destroyed or superseded; only the current request touches
    // state.
    if (!self || id != self->requestId_) co_return;
    if (page) {
        self->mergeSearchPage(reset, *page, offset);
        // A short result that does not fill the view keeps loading once it is laid out.
        self->checkAfterFrame_ = true;
    } else {
        self->errorText_ = QString::fromUtf8(kSearchFailedText);
        // Paging stops after a failure until retry() starts the first page again.
        self->cursor_.hasMore = false;
    }
    self->loading_ = false;
    self->publish();
}

void CatalogSearchModel::mergeSearchPage(bool reset, const media::CatalogPage& page, qint64 offset) {
    // A reset starts from an empty list, so the local matches give way to the first server page.
    QList<media::MediaItem> list = reset ? QList<media::MediaItem>() : results_.value_or(QList<media::MediaItem>());
    appendNewTitles(list, page.items);
    results_ = std::move(list);
    firstPageMerged_ = true;
    cursor_ = cursorAfter(cursor_, page, offset, !reset);
    errorText_.reset();
}

}  // namespace solv::catalogue
