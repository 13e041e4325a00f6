/*
 * Drives the home screen: HomeCatalogModel takes HomeData from QML or C++, rebuilds the rows in
 * HomeSectionsModel, runs the hero's auto-advance timer, reads the access policy that colours the
 * loading skeleton, and opens search, row listings and promo links. Services come through the
 * constructor or, for QML instances, from the engine in classBegin. The coroutines hold the model
 * through a QPointer and check it after their await. ShimmerBlock maps a phase from 0 to 1 onto a
 * horizontal gradient line for skeleton blocks.
 */
#include "app/catalogue/home_catalog.h"

#include <algorithm>
#include <exception>

#include "app/catalogue/catalog_repository.h"
#include "app/library/library_stores.h"
#include "app/services/vps_document_mirror.h"
#include "app/ui/external_link.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"
#include "platform/firebase/firestore.h"

namespace solv::catalogue {

// ---- Ways out -------------------------------------------------------------------------------------

namespace {

QVariantList titleValues(const QList<media::MediaItem>& items, qsizetype limit) {
    QVariantList values;
    // A limit above the list size shows every item, and a limit of 0 gives an empty list.
    const qsizetype shown = std::min(items.size(), limit);
    values.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) values.append(QVariant::fromValue(items.at(i)));
    return values;
}

}  // namespace

CatalogSectionRequest catalogSectionRequest(const HomeSectionRow& row, services::FirebaseAccess firebase) {
    const std::optional<media::MediaType> kind = row.mediaType;
    const std::optional<QString> genre = row.genreName;
    // Each page asks a repository of its own: searches do not go through the catalogue cache.
    auto loader = [firebase, kind, genre](qint64 offset, int limit) {
        return CatalogRepository(firebase).search(limit, offset, kind, genre);
    };
    return {row.title, row.allItems(), std::move(loader)};
}

CatalogSearchFunction homeCatalogSearch(services::FirebaseAccess firebase) {
    // The query is the only filter here: kind and genre are passed as nullopt.
    return [firebase](QString query, qint64 offset, int limit) {
        return CatalogRepository(firebase).search(limit, offset, std::nullopt, std::nullopt, std::move(query));
    };
}

// ---- HomeSectionsModel ----------------------------------------------------------------------------

int HomeSectionsModel::rowCount(const QModelIndex& parent) const {
    // A flat list, so a valid parent has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant HomeSectionsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const HomeSectionRow& row = rows_.at(index.row());
    switch (role) {
        case KeyRole:
            return row.key;
        case ObjectNameRole:
            return QStringLiteral("catalog-section-") + row.key;
        case TitleRole:
            return row.title;
        case TitlesRole:
            // At most kSectionRowLimit titles are shown, while hasMore and the listing request
            // still see the whole row.
            return titleValues(row.items(), kSectionRowLimit);
        case HasMoreRole:
            return sectionRowHasMore(row);
        case ActionLabelRole:
            return sectionRowActionLabel(row);
        default:
            return {};
    }
}

QHash<int, QByteArray> HomeSectionsModel::roleNames() const {
    return {{KeyRole, "key"},       {ObjectNameRole, "rowObjectName"}, {TitleRole, "title"},
            {TitlesRole, "titles"}, {HasMoreRole, "hasMore"},          {ActionLabelRole, "actionLabel"}};
}

void HomeSectionsModel::setRows(QList<HomeSectionRow> rows) {
    // The four-iterator std::equal is false when the lengths differ, so old keys [a, b] against
    // new keys [a, b, c] fall through to a reset.
    const bool sameKeys =
        std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(),
                   [](const HomeSectionRow& a, const HomeSectionRow& b) { return a.key == b.key; });
    if (sameKeys) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const bool same = rows.at(i) == rows_.at(i);
            // Taken even when the same, so that no row holds on to an older list of titles.
            rows_[i] = rows.at(i);
            // Only rows whose value changed are announced, so a refresh with equal data redraws
            // nothing.
            if (!same) emit dataChanged(index(int(i)), index(int(i)));
        }
        return;
    }
    const qsizetype oldCount = rows_.size();
    // Any change in the order, number or names of keys resets the whole model, and countChanged
    // fires only when the size differs.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (oldCount != rows_.size()) emit countChanged();
}

// ---- HomeCatalogModel -----------------------------------------------------------------------------

namespace {

QCoro::Task<QVariantMap> readAccessPolicyFromFirestore(services::FirebaseAccess firebase) {
    firebase::FirebaseFirestore* firestore = firebase.firestore();
    // Thrown inside the coroutine, so the failure reaches whoever awaits the fallback rather than
    // this caller.
    if (!firestore) throw std::runtime_error("Firestore is not available");
    const firebase::DocumentSnapshot snapshot =
        co_await firestore->doc(QString::fromLatin1(kAccessPolicyDocument)).get();
    co_return QVariantMap(snapshot.data);
}

}  // namespace

HomeCatalogModel::HomeCatalogModel(QObject* parent)
    : QObject(parent), sections_(this), liveTitles_(std::make_shared<LiveTitles>()) {
    heroTimer_.setInterval(kHeroAdvanceMs);
    // A tick uses heroTimerCount_, the count recorded when the timer was last started or stopped,
    // not heroCount() at tick time.
    connect(&heroTimer_, &QTimer::timeout, this, [this] { advanceHero(heroTimerCount_); });
}

HomeCatalogModel::HomeCatalogModel(CatalogueViewServices services, QObject* parent)
    : HomeCatalogModel(parent) {
    useServices(services);
}

void HomeCatalogModel::classBegin() {
    // QML calls classBegin before it applies property bindings, so the services are in place
    // before data is first set.
    useServices(ui::viewServices<CatalogueViewServices>(this));
}

void HomeCatalogModel::useServices(CatalogueViewServices services) {
    services_.emplace(services);
    // The recents may have changed while the home was away; nothing waits for them.
    async::detach(services.recents.load(), "Recents reload");
}

HomeCatalogModel::~HomeCatalogModel() {
    heroTimer_.stop();
}

void HomeCatalogModel::setData(const QVariant& data) {
    // A view created before its shell has data keeps its initial state until the data comes.
    if (data.metaType() != QMetaType::fromType<HomeData>()) return;
    setHomeData(data.value<HomeData>());
}

void HomeCatalogModel::setHomeData(HomeData data) {
    // Compares the storage of the shared lists, not their contents: handing over the same list
    // again counts as no new items.
    const bool newItems = data.items.constData() != data_.items.constData();
    data_ = std::move(data);
    sections_.setRows(buildHomeSections(data_.items, data_.sections));
    emit dataChanged();

    if (newItems) {
        // The search screen matches the next query against the newest titles.
        const QList<media::MediaItem> items = data_.items;
        // Deferred to a later event-loop turn, and dropped when another list has replaced
        // data_.items by then, so only the newest list reaches the search screen.
        QTimer::singleShot(0, this, [this, items] {
            if (data_.items.constData() == items.constData()) liveTitles_->set(items);
        });
    }
    // The policy is requested at most once per model, and only while the skeleton shows; without a
    // backend an empty map stands in, so the colours settle at once.
    if (showSkeleton() && !accessPolicyRequested_) {
        accessPolicyRequested_ = true;
        if (data_.backendReady) {
            async::detach(readAccessPolicy(this), "Access policy read");
        } else {
            accessPolicy_ = QVariantMap();
        }
    }
    // Every data change re-runs the scheduling with the current hero count, which may reset an
    // index that now lies past the end.
    scheduleHeroAdvance(heroCount());
}

void HomeCatalogModel::setDark(bool dark) {
    if (dark_ == dark) return;
    dark_ = dark;
    emit skeletonColoursChanged();
}

QVariantList HomeCatalogModel::heroTitles() const {
    return titleValues(data_.items, kHeroTitleLimit);
}

void HomeCatalogModel::setHeroIndex(int index) {
    // The index is not bounded here; scheduleHeroAdvance resets one that lies past the hero count.
    if (heroIndex_ == index) return;
    heroIndex_ = index;
    emit heroIndexChanged();
}

void HomeCatalogModel::setHeroAdvanceInterval(int ms) {
    if (heroTimer_.interval() == ms) return;
    heroTimer_.setInterval(ms);
    // heroTimerChanged is also the notify signal of heroAdvanceInterval.
    emit heroTimerChanged();
}

QVariantList HomeCatalogModel::promos() const {
    QVariantList promos;
    // Capped at kPromoCardLimit, the same cap openPromo checks, so a card's index is also its
    // index in data_.promos.
    const qsizetype shown = std::min<qsizetype>(data_.promos.size(), kPromoCardLimit);
    for (qsizetype i = 0; i < shown; ++i) {
        const media::PromoBanner& promo = data_.promos.at(i);
        promos.append(QVariantMap{{QStringLiteral("title"), promo.title},
                                  {QStringLiteral("subtitle"), promo.subtitle},
                                  {QStringLiteral("opens"), isOpenablePromoLink(promo.actionUrl)}});
    }
    return promos;
}

ShimmerColours HomeCatalogModel::skeletonColours() const {
    // Until a policy arrives, accessPolicy_ is nullopt and the colours are computed with an empty
    // map.
    return shimmerColours(dark_, accessPolicy_.value_or(QVariantMap()));
}

// On a failure the theme's defaults stay.
QCoro::Task<void> HomeCatalogModel::readAccessPolicy(QPointer<HomeCatalogModel> self) {
    // Owned by the start-up, the mirror outlives the model.
    services::VpsDocumentMirror& mirror = self->services_->documentMirror;
    // The fallback copies firebase, so it does not reach back into the model when it runs.
    services::VpsDocumentMirror::FirestoreFallback fallback = [firebase = self->services_->firebase] {
        return readAccessPolicyFromFirestore(firebase);
    };
    QVariantMap policy =
        co_await mirror.readDocument(QString::fromLatin1(kAccessPolicyDocument), std::move(fallback));
    // The model may have been destroyed while the read was pending.
    if (!self) co_return;
    self->accessPolicy_ = std::move(policy);
    emit self->skeletonColoursChanged();
}

void HomeCatalogModel::stopHeroTimer(int count) {
    const bool wasActive = heroTimer_.isActive();
    heroTimer_.stop();
    // The count is recorded even while stopped; heroTimerChanged fires only when heroTimerActive
    // actually turns false.
    heroTimerCount_ = count;
    if (wasActive) emit heroTimerChanged();
}

void HomeCatalogModel::resetHeroIndexAfterFrame() {
    // The reset happens on a later event-loop turn, not inside the call that found the index out
    // of range.
    QTimer::singleShot(0, this, [this] { setHeroIndex(0); });
}

void HomeCatalogModel::setHeroPointerInside(bool inside) {
    if (inside == heroPointerInside_) return;
    heroPointerInside_ = inside;
    emit heroPointerInsideChanged();
    // Leaving starts a whole period: the next title never arrives just as the pointer leaves.
    scheduleHeroAdvance(heroCount());
}

void HomeCatalogModel::scheduleHeroAdvance(int count) {
    // An open search stops the timer and records count 0; a pointer over the hero stops it but
    // keeps the count.
    if (searchOpen_) {
        stopHeroTimer(0);
        return;
    }
    if (heroPointerInside_) {
        stopHeroTimer(count);
        return;
    }
    if (count > 1) {
        // With index 5 and count 3, the index is reset to 0.
        if (heroIndex_ >= count) resetHeroIndexAfterFrame();
        // A rebuild or a swipe never restarts a running period.
        if (heroTimer_.isActive() && heroTimerCount_ == count) return;
        heroTimerCount_ = count;
        heroTimer_.start();
        emit heroTimerChanged();
        return;
    }
    // With 0 or 1 titles there is nothing to advance: the timer stops and the index returns to 0.
    stopHeroTimer(count);
    if (heroIndex_ != 0) resetHeroIndexAfterFrame();
}

void HomeCatalogModel::advanceHero(int count) {
    if (searchOpen_ || heroPointerInside_ || count <= 0) return;
    // Wraps around: with 4 titles, index 3 goes to 0.
    const int next = (heroIndex_ + 1) % count;
    setHeroIndex(next);
    // Emitted after setHeroIndex, so the carousel receives it with heroIndex already holding the
    // new value.
    emit heroAdvanced(next);
}

void HomeCatalogModel::openCatalogSearch() {
    // Guards against opening a second search, and does nothing without services.
    if (searchOpen_ || !services_) return;
    searchOpen_ = true;
    emit searchOpenChanged();
    stopHeroTimer(0);
    // Set right away, so the search starts with the current items even if a deferred update is
    // still pending.
    liveTitles_->set(data_.items);
    async::detach(runSearch(this, liveTitles_), "Catalogue search");
}

QCoro::Task<void> HomeCatalogModel::runSearch(QPointer<HomeCatalogModel> self,
                                              std::shared_ptr<LiveTitles> liveTitles) {
    // Asked before the first suspension, while the model is certainly there.
    QCoro::Task<void> searchClosed = self->services_->navigator.open(
        media::routes::CatalogSearch{std::move(liveTitles), homeCatalogSearch(self->services_->firebase)});
    // The error is held so that searchClosed runs whether the search page ends normally or throws;
    // it is rethrown afterwards for the detach to report.
    std::exception_ptr error;
    try {
        co_await std::move(searchClosed);
    } catch (...) {
        // The button that asked has nobody to tell; the hero still resumes.
        error = std::current_exception();
    }
    if (self) self->searchClosed();
    if (error) std::rethrow_exception(error);
}

void HomeCatalogModel::searchClosed() {
    // Closing the search lets the hero's auto-advance resume through the usual scheduling.
    searchOpen_ = false;
    emit searchOpenChanged();
    scheduleHeroAdvance(heroCount());
}

void HomeCatalogModel::openSection(int row) {
    if (row < 0 || row >= sections_.count()) return;
    const HomeSectionRow& section = sections_.rows().at(row);
    // Emitted even without services, when no listing is opened.
    emit sectionRequested(section.title);
    if (services_) {
        async::detach(services_->navigator.open(catalogSectionRequest(section, services_->firebase)),
                      "Section listing");
    }
}

void HomeCatalogModel::openPromo(int index) {
    // Uses the same cap as promos(), so only shown cards can be opened.
    if (index < 0 || index >= std::min<qsizetype>(data_.promos.size(), kPromoCardLimit)) return;
    const QString link = data_.promos.at(index).actionUrl;
    if (!isOpenablePromoLink(link)) return;
    // The link passes the check before trimming, and is opened in its trimmed form.
    async::detach(ui::openExternalLink(link.trimmed()), "Promo link");
}

// ---- ShimmerBlock ---------------------------------------------------------------------------------

ShimmerBlock::ShimmerBlock(QQuickItem* parent) : ui::GradientItem(parent) {
    // Forwards every change of radius, phase or colour to lookChanged.
    connect(this, &ShimmerBlock::changed, this, &ShimmerBlock::lookChanged);
}

void ShimmerBlock::setRadius(qreal radius) {
    if (radius_ == radius) return;
    radius_ = radius;
    emit changed();
}

void ShimmerBlock::setPhase(qreal phase) {
    if (phase_ == phase) return;
    phase_ = phase;
    emit changed();
}

void ShimmerBlock::setBaseColor(const QColor& color) {
    if (base_ == color) return;
    base_ = color;
    emit changed();
}

void ShimmerBlock::setHighlightColor(const QColor& color) {
    if (highlight_ == color) return;
    highlight_ = color;
    emit changed();
}

std::pair<qreal, qreal> ShimmerBlock::gradientSpan(qreal width, qreal phase) {
    // Alignments run from -1 (left edge) to 1 (right edge); the gradient runs from 3t - 1.5 to
    // 3t - 0.5.
    const auto x = [width](qreal alignment) { return (alignment + 1) / 2 * width; };
    // For width 100 at phase 0, the line runs from -25 to 25, with the highlight at 0 (the left
    // edge); at phase 1 it runs from 125 to 175, with the highlight at 150, half a width past the
    // right edge.
    return {x(3 * phase - 1.5), x(3 * phase - 0.5)};
}

ui::GradientLook ShimmerBlock::look() const {
    const auto [start, end] = gradientSpan(width(), phase_);
    // The highlight sits at the gradient's middle stop with base colour on both sides, along a
    // horizontal line at y 0.
    return {radius_, false, {{0.25, base_}, {0.5, highlight_}, {0.75, base_}}, QLineF(start, 0, end, 0)};
}

}  // namespace solv::catalogue
