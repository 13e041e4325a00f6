pragma ComponentBehavior: Bound
import QtQuick
import Solvantine.Catalogue

// The big pager at the top of the home screen. Wide (720 and more): an endless strip of about
// three cards, the current one at the leading edge, larger and opaque. Narrow: one card per
// page with a glimpse of the next. The home owns the current index and the auto-advance; the
// carousel reports page changes and moves on with advance().
Item {
    id: carousel
    objectName: "heroCarousel"

    // MediaItem values or title maps, at most six.
    property var titles: []
    // The home's current hero index.
    property int currentIndex: 0
    property real textScale: 1.0
    // The pagers' positions: they last as long as the carousel, like the home's page controllers.
    property int widePage: hero.wideFirstPage
    property int narrowPage: 0

    readonly property bool wide: hero.wide
    readonly property int count: hero.count
    readonly property ListView pager: pagerHost.view

    signal pageChanged(int index)

    // One step on: the next page of the strip, or the next title (after the last, the first).
    function advance() {
        const view = carousel.pager
        // Not !view: Qt 6.4's qmlcachegen crashes on that for a typed ListView.
        if (view === null || hero.count === 0)
            return
        if (hero.wide)
            view.incrementCurrentIndex()
        else
            view.currentIndex = (view.currentIndex + 1) % hero.count
    }

    HeroCarouselModel {
        id: hero
        titles: carousel.titles
        availableWidth: carousel.width
        textScale: carousel.textScale
    }

    visible: hero.count > 0
    implicitHeight: hero.count > 0 ? hero.carouselHeight + hero.indicatorGap + 7 : 0

    // The pager of the current layout. A Repeater of at most one, as Qt 6.4's Loader cannot
    // create the components of a file with `pragma ComponentBehavior: Bound`.
    Repeater {
        id: pagerHost

        property ListView view: null

        model: hero.count === 0 ? 0 : 1
        delegate: hero.wide ? wideStrip : narrowPages
        onItemAdded: (index, item) => pagerHost.view = item as ListView
        onItemRemoved: (index, item) => {
            if (pagerHost.view === item)
                pagerHost.view = null
        }
    }

    HeroPageIndicator {
        anchors.horizontalCenter: parent.horizontalCenter
        y: hero.carouselHeight + hero.indicatorGap
        visible: hero.count > 0
        count: hero.count
        current: carousel.currentIndex
    }

    Component {
        id: wideStrip

        ListView {
            id: strip
            objectName: "heroWidePager"
            width: carousel.width
            height: hero.carouselHeight

            // Whole pixels: the endless strip places pages far from its origin, and a fractional
            // width lets ListView's estimate drift, so it slides for pages instead of standing still.
            readonly property real pageWidth: Math.round(width * hero.wideViewportFraction)
            property bool positioned: false
            // The fractional page at the leading edge; the first page until the strip is placed.
            readonly property real position: positioned && pageWidth > 0 ? (contentX - originX) / pageWidth
                                                                         : carousel.widePage

            orientation: ListView.Horizontal
            // Far more pages than anyone swipes through, in both directions.
            model: hero.wideFirstPage * 2
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            preferredHighlightBegin: 0
            preferredHighlightEnd: pageWidth
            highlightMoveDuration: 450
            boundsBehavior: Flickable.StopAtBounds
            cacheBuffer: Math.max(0, pageWidth)
            clip: false

            delegate: Item {
                id: wideSlot
                required property int index
                width: strip.pageWidth
                height: strip.height

                HeroCard {
                    anchors.fill: parent
                    anchors.leftMargin: 9
                    anchors.rightMargin: 9
                    anchors.topMargin: 18
                    anchors.bottomMargin: 18
                    wide: true
                    title: hero.titleAt(hero.titleIndexForPage(wideSlot.index))
                    scale: hero.wideScale(wideSlot.index, strip.position)
                    opacity: hero.wideOpacity(wideSlot.index, strip.position)
                    Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
                }
            }

            function place() {
                positionViewAtIndex(carousel.widePage, ListView.Beginning)
                currentIndex = carousel.widePage
            }

            Component.onCompleted: {
                place()
                positioned = true
            }
            onPageWidthChanged: if (positioned) place()
            onCurrentIndexChanged: {
                if (!positioned)
                    return
                carousel.widePage = currentIndex
                carousel.pageChanged(hero.titleIndexForPage(currentIndex))
            }
        }
    }

    Component {
        id: narrowPages

        ListView {
            id: pages
            objectName: "heroNarrowPager"
            width: carousel.width
            height: hero.carouselHeight

            readonly property real pageWidth: width * hero.narrowViewportFraction
            property bool positioned: false

            orientation: ListView.Horizontal
            model: hero.count
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            preferredHighlightBegin: (width - pageWidth) / 2
            preferredHighlightEnd: preferredHighlightBegin + pageWidth
            highlightMoveDuration: 450
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            delegate: Item {
                id: narrowSlot
                required property int index
                width: pages.pageWidth
                height: pages.height

                HeroCard {
                    anchors.fill: parent
                    anchors.rightMargin: 12
                    wide: false
                    title: hero.titleAt(narrowSlot.index)
                    scale: hero.narrowScale(narrowSlot.index, carousel.currentIndex)
                    Behavior on scale { NumberAnimation { duration: 280; easing.type: Easing.OutCubic } }
                }
            }

            function place() {
                const page = Math.max(0, Math.min(carousel.narrowPage, count - 1))
                positionViewAtIndex(page, ListView.SnapPosition)
                currentIndex = page
            }

            Component.onCompleted: {
                place()
                positioned = true
            }
            onPageWidthChanged: if (positioned) place()
            onCurrentIndexChanged: {
                if (!positioned || currentIndex < 0)
                    return
                carousel.narrowPage = currentIndex
                carousel.pageChanged(currentIndex)
            }
        }
    }
}
