pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Solvantine.Ui
import Solvantine.Catalogue

// The catalogue home: header, the hero (or the skeleton while the first titles load), promos,
// the demo notice and one row per home section, in one vertical scroll. Everything it shows is
// derived from the HomeData it is given.
Item {
    id: view
    objectName: "homeCatalogView"

    // A HomeData value.
    property var homeData
    // Opens the side drawer of the page that holds the home.
    property var menuAction: null
    readonly property HomeCatalogModel homeModel: home

    HomeCatalogModel {
        id: home
        data: view.homeData
        dark: AppTheme.dark
        // The carousel follows an auto-advance: the strip moves one page on, the pager to the title.
        onHeroAdvanced: (index) => hero.advanceTo(index)
    }

    Flickable {
        id: scroll
        objectName: "homeScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.y + column.height + 34
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            // One expression each, so a resize never passes through a width of the old margins.
            x: ViewHelpers.pageSidePadding(scroll.width)
            y: 10
            width: Math.max(0, scroll.width - 2 * ViewHelpers.pageSidePadding(scroll.width))

            HomeHeader {
                width: column.width
                backendReady: home.backendReady
                menuAction: view.menuAction
                searchAction: () => home.openCatalogSearch()
            }

            Item { width: 1; height: 14 }

            // Built only while it shows. A Repeater of at most one, as Qt 6.4's Loader cannot
            // create the components of a file with `pragma ComponentBehavior: Bound`.
            Repeater {
                model: home.showSkeleton ? 1 : 0

                LoadingSkeleton {
                    width: column.width
                    baseColor: home.skeletonBaseColor
                    highlightColor: home.skeletonHighlightColor
                    period: home.shimmerPeriod
                }
            }

            HeroCarousel {
                id: hero
                width: column.width
                titles: home.heroTitles
                currentIndex: home.heroIndex
                onPageChanged: (index) => home.heroIndex = index
            }

            Item { width: 1; height: 16 }

            PromoRow {
                width: column.width
                promos: home.promos
                rowHeight: home.promoRowHeight
                onOpenRequested: (index) => home.openPromo(index)
            }

            Item { width: 1; height: 14; visible: home.showDemoNotice }

            DemoModeBanner {
                width: column.width
                visible: home.showDemoNotice
                text: home.demoNotice
            }

            Item { width: 1; height: 22 }

            Repeater {
                model: home.sections

                // The row's title, titles, hasMore and actionLabel are roles of the same names.
                SectionRow {
                    id: section
                    required property int index
                    required property string rowObjectName
                    required title
                    required titles
                    required hasMore
                    required actionLabel

                    objectName: rowObjectName
                    width: column.width
                    cardWidth: home.sectionCardWidth(column.width)
                    posterHeight: home.sectionPosterHeight(column.width)
                    bottomMargin: home.sectionBottomMargin(column.width)
                    openAction: () => home.openSection(section.index)
                }
            }
        }
    }
}
