// The home screen's view model: its rows, the hero's index and auto-advance, the promo cards, the
// skeleton's colours, and the ways out to search, a row's listing and a promo's link.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "app/catalogue/catalogue_services.h"
#include "app/catalogue/home_sections.h"
#include "app/media/routes.h"
#include "app/ui/gradient_box.h"
#include "platform/async/observable_value.h"

namespace solv::catalogue {

// ---- Ways out of the home, opened through the root navigator.

// A row's full listing: its heading, the titles it starts with and the loader of further pages.
using CatalogSectionRequest = media::routes::CatalogListing;
// The listing request of a row: further pages come from the catalogue search, filtered by the
// row's kind or genre.
[[nodiscard]] CatalogSectionRequest catalogSectionRequest(const HomeSectionRow& row,
                                                          services::FirebaseAccess firebase);

using LiveTitles = media::routes::LiveTitles;
using CatalogSearchFunction = media::routes::CatalogSearchFunction;
// The catalogue search as the home hands it to the search screen.
[[nodiscard]] CatalogSearchFunction homeCatalogSearch(services::FirebaseAccess firebase);

// ---- The rows.

class HomeSectionsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home creates its rows.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        ObjectNameRole,  // "catalog-section-" + key
        TitleRole,
        TitlesRole,  // the shown titles (at most 15), as MediaItem values
        HasMoreRole,
        ActionLabelRole,  // "More", or the tooltip "Open section" of the icon button
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(rows_.size()); }
    [[nodiscard]] const QList<HomeSectionRow>& rows() const { return rows_; }
    // Rows keep their delegates while the keys stay the same; only changed rows are refreshed.
    void setRows(QList<HomeSectionRow> rows);

signals:
    void countChanged();

private:
    QList<HomeSectionRow> rows_;
};

// ---- The home.

class HomeCatalogModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // A HomeData value.
    Q_PROPERTY(QVariant data READ data WRITE setData NOTIFY dataChanged)
    // The theme the skeleton's default colours follow.
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY skeletonColoursChanged)
    Q_PROPERTY(bool backendReady READ backendReady NOTIFY dataChanged)
    Q_PROPERTY(bool showSkeleton READ showSkeleton NOTIFY dataChanged)
    Q_PROPERTY(bool showDemoNotice READ showDemoNotice NOTIFY dataChanged)
    Q_PROPERTY(QString demoNotice READ demoNotice CONSTANT)
    Q_PROPERTY(QVariantList heroTitles READ heroTitles NOTIFY dataChanged)
    Q_PROPERTY(int heroCount READ heroCount NOTIFY dataChanged)
    Q_PROPERTY(int heroIndex READ heroIndex WRITE setHeroIndex NOTIFY heroIndexChanged)
    Q_PROPERTY(bool heroTimerActive READ heroTimerActive NOTIFY heroTimerChanged)
    // The pointer rests over the hero: the auto-advance waits, so the title under it stays.
    Q_PROPERTY(bool heroPointerInside READ heroPointerInside WRITE setHeroPointerInside NOTIFY
                   heroPointerInsideChanged)
    // For tests: the auto-advance period.
    Q_PROPERTY(
        int heroAdvanceInterval READ heroAdvanceInterval WRITE setHeroAdvanceInterval NOTIFY heroTimerChanged)
    // The shown promos: {title, subtitle, opens}.
    Q_PROPERTY(QVariantList promos READ promos NOTIFY dataChanged)
    Q_PROPERTY(double promoRowHeight READ promoRowHeight NOTIFY dataChanged)
    Q_PROPERTY(solv::catalogue::HomeSectionsModel* sections READ sections CONSTANT)
    Q_PROPERTY(QColor skeletonBaseColor READ skeletonBaseColor NOTIFY skeletonColoursChanged)
    Q_PROPERTY(QColor skeletonHighlightColor READ skeletonHighlightColor NOTIFY skeletonColoursChanged)
    Q_PROPERTY(int shimmerPeriod READ shimmerPeriod CONSTANT)
    Q_PROPERTY(bool searchOpen READ searchOpen NOTIFY searchOpenChanged)

public:
    // Made by QML: the services come from the engine.
    explicit HomeCatalogModel(QObject* parent = nullptr);
    explicit HomeCatalogModel(CatalogueViewServices services, QObject* parent = nullptr);
    ~HomeCatalogModel() override;

    void classBegin() override;
    void componentComplete() override {}

    [[nodiscard]] QVariant data() const { return QVariant::fromValue(data_); }
    void setData(const QVariant& data);
    void setHomeData(HomeData data);
    [[nodiscard]] const HomeData& homeData() const { return data_; }

    [[nodiscard]] bool dark() const { return dark_; }
    void setDark(bool dark);

    [[nodiscard]] bool backendReady() const { return data_.backendReady; }
    [[nodiscard]] bool showSkeleton() const { return data_.loading && data_.items.isEmpty(); }
    [[nodiscard]] bool showDemoNotice() const { return !data_.backendReady; }
    [[nodiscard]] static QString demoNotice() { return QString::fromUtf8(kDemoModeNotice); }
    [[nodiscard]] QVariantList heroTitles() const;
    [[nodiscard]] int heroCount() const { return heroTitleCount(data_.items.size()); }
    [[nodiscard]] int heroIndex() const { return heroIndex_; }
    // The carousel reports the page the user moved to.
    void setHeroIndex(int index);
    [[nodiscard]] bool heroTimerActive() const { return heroTimer_.isActive(); }
    [[nodiscard]] int heroAdvanceInterval() const { return heroTimer_.interval(); }
    [[nodiscard]] bool heroPointerInside() const { return heroPointerInside_; }
    void setHeroPointerInside(bool inside);
    void setHeroAdvanceInterval(int ms);
    [[nodiscard]] QVariantList promos() const;
    [[nodiscard]] double promoRowHeight() const { return catalogue::promoRowHeight(data_.promos); }
    [[nodiscard]] HomeSectionsModel* sections() { return &sections_; }
    [[nodiscard]] QColor skeletonBaseColor() const { return skeletonColours().base; }
    [[nodiscard]] QColor skeletonHighlightColor() const { return skeletonColours().highlight; }
    [[nodiscard]] ShimmerColours skeletonColours() const;
    [[nodiscard]] static int shimmerPeriod() { return kShimmerPeriodMs; }
    [[nodiscard]] bool searchOpen() const { return searchOpen_; }
    // The titles the search screen matches against; they follow the home's items.
    [[nodiscard]] std::shared_ptr<LiveTitles> liveTitles() const { return liveTitles_; }

    // Starts, keeps or stops the auto-advance for `count` hero titles.
    void scheduleHeroAdvance(int count);
    // One tick of the auto-advance.
    void advanceHero(int count);

    // The header's search action: pauses the hero while the search page is open.
    Q_INVOKABLE void openCatalogSearch();
    Q_INVOKABLE void openSection(int row);
    // Opens the promo's link when it is one the home may open.
    Q_INVOKABLE void openPromo(int index);

    Q_INVOKABLE static double sectionCardWidth(double width) { return sectionRowMetrics(width).cardWidth; }
    Q_INVOKABLE static double sectionPosterHeight(double width) {
        return sectionRowMetrics(width).posterHeight;
    }
    Q_INVOKABLE static double sectionBottomMargin(double width) {
        return sectionRowMetrics(width).bottomMargin;
    }

signals:
    void dataChanged();
    void heroIndexChanged();
    void heroTimerChanged();
    void heroPointerInsideChanged();
    // The hero moved on by itself; the carousel follows to `index`.
    void heroAdvanced(int index);
    void skeletonColoursChanged();
    void searchOpenChanged();
    // Every listing request.
    void sectionRequested(const QString& title);

private:
    static QCoro::Task<void> readAccessPolicy(QPointer<HomeCatalogModel> self);
    static QCoro::Task<void> runSearch(QPointer<HomeCatalogModel> self,
                                       std::shared_ptr<LiveTitles> liveTitles);
    void useServices(CatalogueViewServices services);
    void stopHeroTimer(int count);
    void resetHeroIndexAfterFrame();
    void searchClosed();

    std::optional<CatalogueViewServices> services_;
    HomeData data_;
    bool dark_ = true;
    int heroIndex_ = 0;
    QTimer heroTimer_;
    int heroTimerCount_ = 0;
    bool searchOpen_ = false;
    bool heroPointerInside_ = false;
    HomeSectionsModel sections_;
    std::shared_ptr<LiveTitles> liveTitles_;
    bool accessPolicyRequested_ = false;
    std::optional<QVariantMap> accessPolicy_;
};

// A skeleton block: a rounded box with a highlight band that sweeps from left to right as the
// phase runs from 0 to 1. Drawn as a gradient box, so a new phase moves a few vertices on GPU scene
// graphs instead of painting and uploading a picture of the block every frame.
class ShimmerBlock : public solv::ui::GradientItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(qreal phase READ phase WRITE setPhase NOTIFY changed)
    Q_PROPERTY(QColor baseColor READ baseColor WRITE setBaseColor NOTIFY changed)
    Q_PROPERTY(QColor highlightColor READ highlightColor WRITE setHighlightColor NOTIFY changed)

public:
    explicit ShimmerBlock(QQuickItem* parent = nullptr);

    [[nodiscard]] qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    [[nodiscard]] qreal phase() const { return phase_; }
    void setPhase(qreal phase);
    [[nodiscard]] QColor baseColor() const { return base_; }
    void setBaseColor(const QColor& color);
    [[nodiscard]] QColor highlightColor() const { return highlight_; }
    void setHighlightColor(const QColor& color);

    // Where the gradient starts and ends across a block of `width` at `phase`: it spans half the
    // block, and its highlight moves from the left edge (phase 0) to half a width past the right
    // edge (phase 1), so every block is swept once per period.
    [[nodiscard]] static std::pair<qreal, qreal> gradientSpan(qreal width, qreal phase);

    [[nodiscard]] ui::GradientLook look() const override;

signals:
    void changed();

private:
    qreal radius_ = 0;
    qreal phase_ = 0;
    QColor base_;
    QColor highlight_;
};

}  // namespace solv::catalogue
