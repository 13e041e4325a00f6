/*
 * A paged grid model over one catalogue listing, 100 titles a page. It is either built in C++ with
 * a listing, in which case it starts at once, or made by QML, where classBegin takes the services
 * and componentComplete builds a category listing from category and categoryTitle when no listing
 * was set, then starts. start shows the listing's initial titles, and loadFirstPage then replaces
 * them with the first answer of up to 200. nextPage steps through loaded pages, and on the last
 * one loadNextPage appends up to 100 more, deduplicated by appendNewTitles, with the cursor
 * advanced by cursorAfter. Every change reaches QML through publish.
 */
#include "app/catalogue/catalog_listing.h"

#include <algorithm>

#include "app/catalogue/catalog_repository.h"
#include "app/catalogue/catalogue_services.h"
#include "app/ui/notices.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"

namespace solv::catalogue {

int listingPageCount(qsizetype count) {
    // Ceiling division clamped to at least one page. Example: 0 titles gives 0, raised to 1; 250
    // titles gives (250 + 99) / 100 = 3.
    const qsizetype pages = (count + kListingPageLength - 1) / kListingPageLength;
    return int(std::clamp<qsizetype>(pages, 1, kMaxListingPageCount));
}

media::routes::CatalogListing categoryListing(const QString& title, media::MediaType type, services::FirebaseAccess firebase) {
    // Each page asks a repository of its own: searches do not go through the catalogue cache.
    auto loader = [firebase, type](qint64 offset, int limit) {
        // Each call makes a repository with no cache, so the search uses the default load bounds.
        return CatalogRepository(firebase).search(limit, offset, type, std::nullopt);
    };
    return {title, {}, std::move(loader)};
}

CatalogListingModel::CatalogListingModel(QObject* parent) : QObject(parent) {}

CatalogListingModel::CatalogListingModel(media::routes::CatalogListing listing, ui::Notices& notices, QObject* parent)
    : QObject(parent), notices_(&notices), listing_(std::move(listing)) {
    start();
}

void CatalogListingModel::classBegin() {
    // Runs before the QML properties are set; componentComplete needs firebase_ to build a
    // category listing.
    notices_ = &ui::viewServices<ui::Notices>(this);
    firebase_ = ui::viewServices<CatalogueViewServices>(this).firebase;
}

void CatalogListingModel::componentComplete() {
    // A listing set through the listing property wins; the category is used only when no loader
    // came with one.
    if (!listing_.loader && !category_.isEmpty() && firebase_) {
        listing_ = categoryListing(categoryTitle_, media::mediaTypeFromText(category_), *firebase_);
        emit titleChanged();
    }
    start();
}

QVariant CatalogListingModel::listingValue() const {
    return QVariant::fromValue(listing_);
}

void CatalogListingModel::setListingValue(const QVariant& value) {
    // After start, and for a value of any other type, the call is ignored.
    if (started_ || value.metaType() != QMetaType::fromType<media::routes::CatalogListing>()) return;
    listing_ = value.value<media::routes::CatalogListing>();
    emit titleChanged();
}

void CatalogListingModel::setCategory(const QString& category) {
    if (started_ || category_ == category) return;
    category_ = category;
    emit titleChanged();
}

void CatalogListingModel::setCategoryTitle(const QString& title) {
    if (started_ || categoryTitle_ == title) return;
    categoryTitle_ = title;
    emit titleChanged();
}

void CatalogListingModel::start() {
    // Runs once: the C++ constructor and componentComplete can both call it.
    if (started_) return;
    started_ = true;
    items_ = listing_.initialItems;
    // hasMore starts true so the header shows "+" until the first answer arrives.
    cursor_ = {0, true, 0};
    publish();
    // A page without a loader has nothing more to show.
    if (!listing_.loader) {
        cursor_.hasMore = false;
        publish();
        return;
    }
    async::detach(loadFirstPage(this), "Listing load");
}

QList<media::MediaItem> CatalogListingModel::visibleItems() const {
    // Example: pageIndex_ 2 starts at title 200; with 150 titles loaded that page is empty.
    const qsizetype from = qsizetype(pageIndex_) * kListingPageLength;
    if (from >= items_.size()) return {};
    return items_.mid(from, kListingPageLength);
}

void CatalogListingModel::publish() {
    visibleTitles_.setTitles(visibleItems());
    emit changed();
}

QString CatalogListingModel::headerText() const {
    // Example: 150 titles, more on the server, second of two pages gives "150+ videos • Page 2 /
    // 2".
    return QStringLiteral("%1%2 videos \u2022 Page %3 / %4")
        .arg(items_.size())
        .arg(cursor_.hasMore ? QStringLiteral("+") : QString())
        .arg(pageIndex_ + 1)
        .arg(pageCount());
}

bool CatalogListingModel::nextEnabled() const {
    if (loading_) return false;
    // Next stays enabled on the last loaded page while the server still reports more, since
    // pressing it loads.
    return pageIndex_ < pageCount() - 1 || cursor_.hasMore;
}

QString CatalogListingModel::emptyText() const {
    return QStringLiteral("No %1 found.").arg(listing_.title);
}

void CatalogListingModel::setLoading(bool loading) {
    if (loading_ == loading) return;
    loading_ = loading;
    publish();
}

void CatalogListingModel::previousPage() {
    if (pageIndex_ <= 0) return;
    --pageIndex_;
    publish();
}

void CatalogListingModel::nextPage() {
    // While loaded pages remain, Next only steps. Example: 250 titles on page index 1 of 3 moves
    // to index 2 with no request.
    if (pageIndex_ + 1 < pageCount()) {
        ++pageIndex_;
        publish();
        return;
    }
    if (!cursor_.hasMore || loading_) return;
    async::detach(loadNextPage(this), "Listing next page");
}

QCoro::Task<void> CatalogListingModel::loadFirstPage(QPointer<CatalogListingModel> self) {
    self->setLoading(true);
    std::optional<media::CatalogPage> page;
    try {
        // self is not checked here: the object is alive when the task starts, and it is checked
        // after each suspension.
        page = co_await self->listing_.loader(0, kFirstCatalogPageLimit);
    } catch (...) {
        // Told below; the initial titles stay.
    }
    // The model may have been destroyed while the request ran.
    if (!self) co_return;
    if (page) {
        self->items_.clear();
        appendNewTitles(self->items_, page->items);
        // continuation false resets the continuation count, and the first answer replaces the
        // initial titles.
        self->cursor_ = cursorAfter({}, *page, 0, false);
        self->pageIndex_ = 0;
    } else {
        // With hasMore false no further page is asked for; the initial titles stay on screen.
        self->cursor_.hasMore = false;
        if (self->notices_) self->notices_->show(QString::fromUtf8(kListingLoadFailedText));
    }
    self->loading_ = false;
    self->publish();
}

QCoro::Task<void> CatalogListingModel::loadNextPage(QPointer<CatalogListingModel> self) {
    self->setLoading(true);
    // The offset is read before the request, and the cursor changes only on success, so a failed
    // page is asked again from the same offset.
    const qint64 offset = self->cursor_.nextOffset;
    std::optional<media::CatalogPage> page;
    try {
        page = co_await self->listing_.loader(offset, kNextCatalogPageLimit);
    } catch (...) {
        // Told below; pressing "Next page" again asks the same offset.
    }
    if (!self) co_return;
    if (page) {
        appendNewTitles(self->items_, page->items);
        self->cursor_ = cursorAfter(self->cursor_, *page, offset, true);
        // The view moves on only if the answer added enough new titles to open a page. Example:
        // 200 titles on index 1 plus 100 new ones makes 3 pages and index 2; an answer of
        // duplicates only leaves the index where it was.
        if (self->pageIndex_ + 1 < self->pageCount()) ++self->pageIndex_;
    } else if (self->notices_) {
        self->notices_->show(QString::fromUtf8(kListingNextFailedText));
    }
    self->loading_ = false;
    self->publish();
}

}  // namespace solv::catalogue
