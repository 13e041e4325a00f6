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
        heroPointerInside: heroHover.hovered
        // The carousel follows an auto-advance: the strip moves one page on, the pager to the title.
        onHeroAdvanced: (index) => hero.advanceTo(index)
    }

    // Rows are built only near the screen: the list holds the rows; the column above them sits
    // in the list's top margin (Qt 6.4 cannot create a header component in a file with
    // `pragma ComponentBehavior: Bound`, as with the Loader below).
    ListView {
        id: scroll
        objectName: "homeScroll"

        // The margin the view last rested under at its top.
        property real restedMargin: 0

        anchors.fill: parent
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // Half a screen's worth of rows stays built past each edge: scrolling finds the next row
        // ready, and the posters of a whole screen each way are not held for nothing.
        cacheBuffer: Math.max(0, Math.round(height / 2))
        topMargin: 10 + column.height + 22
        bottomMargin: 34
        ScrollBar.vertical: ScrollBar {}

        // The column grows as its parts arrive: a view resting at its top stays there.
        onTopMarginChanged: {
            if (contentY <= -restedMargin + 0.5)
                contentY = -topMargin
            restedMargin = topMargin
        }

        FocusReveal {
            flickable: scroll
        }

        Column {
            id: column
            // Scrolls with the rows, in the top margin.
            parent: scroll.contentItem
            // One expression each, so a resize never passes through a width of the old margins.
            x: ViewHelpers.pageSidePadding(scroll.width)
            y: 10 - scroll.topMargin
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

                HoverHandler {
                    id: heroHover
                }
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
        }

        model: home.sections

        // The row's title, titles, hasMore and actionLabel are roles of the same names.
        delegate: SectionRow {
            id: section
            required property int index
            required property string rowObjectName
            required title
            required titles
            required hasMore
            required actionLabel

            objectName: rowObjectName
            x: ViewHelpers.pageSidePadding(scroll.width)
            width: Math.max(0, scroll.width - 2 * ViewHelpers.pageSidePadding(scroll.width))
            cardWidth: home.sectionCardWidth(width)
            posterHeight: home.sectionPosterHeight(width)
            bottomMargin: home.sectionBottomMargin(width)
            openAction: () => home.openSection(section.index)
        }
    }
}
