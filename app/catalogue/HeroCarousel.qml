pragma ComponentBehavior: Bound
import QtQuick
import Solvantine.Catalogue

// The big pager at the top of the home screen. Wide (720 and more): an endless strip of about
// three cards, the current one at the leading edge, larger and opaque. Narrow: one card per
// page with a glimpse of the next. The home owns the current index and the auto-advance; the
// carousel reports page changes and follows the auto-advance with advance().
Item {
    id: carousel
    objectName: "heroCarousel"

    // MediaItem values or title maps, at most six.
    property var titles: []
    // The home's current hero index.
    property int currentIndex: 0
    property real textScale: 1.0
    // The pagers' positions: they last as long as the carousel, like the home's page controllers.
    property int widePage: 0
    property int narrowPage: 0
    // The page the narrow pager is sliding to.
    property int slideTarget: 0

    readonly property bool wide: hero.wide
    readonly property int count: hero.count

    signal pageChanged(int index)

    // One step on, easing out: the next page of the strip, or the next title (after the last,
    // the first).
    function advance() {
        const pages = pagerHost.pages
        if (pages === null)
            carousel.stepStrip()
        else
            carousel.slideTo(((slide.running ? carousel.slideTarget : pages.currentIndex) + 1) % hero.count)
    }

    // The narrow pager moves to the title at `index`; the strip steps on one page.
    function advanceTo(index: int) {
        if (pagerHost.pages === null)
            carousel.stepStrip()
        else
            carousel.slideTo(index)
    }

    // The page after the nearest whole one comes to the strip's leading edge. A motion of the
    // strip's own (the snap after a swipe) gives way first: positioning stops it, and the strip is
    // put back where it was.
    function stepStrip() {
        const strip = pagerHost.strip
        if (strip === null || hero.count === 0)
            return
        step.stop()
        const from = strip.offset
        strip.positionViewAtIndex(strip.currentIndex, PathView.SnapPosition)
        strip.offset = from
        step.from = from
        step.to = Math.round(from) - 1
        step.start()
    }

    // The narrow pager slides until the page of `index` is in the middle.
    function slideTo(index: int) {
        const pages = pagerHost.pages
        if (pages === null || index < 0 || index >= pages.count)
            return
        slide.stop()
        carousel.slideTarget = index
        slide.from = pages.contentX
        slide.to = index * pages.width * hero.narrowViewportFraction - pages.preferredHighlightBegin
        slide.start()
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

        property PathView strip: null
        property ListView pages: null

        model: hero.count === 0 ? 0 : 1
        delegate: hero.wide ? wideStrip : narrowPages
        onItemAdded: (index, item) => {
            pagerHost.strip = item as PathView
            pagerHost.pages = item as ListView
        }
        onItemRemoved: (index, item) => {
            if (pagerHost.strip === item)
                pagerHost.strip = null
            if (pagerHost.pages === item)
                pagerHost.pages = null
        }
    }

    // Both pagers follow the auto-advance easing out.
    NumberAnimation {
        id: step
        target: pagerHost.strip
        property: "offset"
        duration: 450
        easing.type: Easing.OutCubic
    }

    NumberAnimation {
        id: slide
        target: pagerHost.pages
        property: "contentX"
        duration: 450
        easing.type: Easing.OutCubic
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

        // A ring of pages that never ends: its model is a few turns of the titles, long enough for
        // every slot it draws, and it wraps around. Pages are whole pixels wide, so every card
        // rests on a whole pixel.
        PathView {
            id: strip
            objectName: "heroWidePager"
            width: carousel.width
            height: hero.carouselHeight

            readonly property int pageWidth: Math.round(width * hero.wideViewportFraction)
            property bool positioned: false

            // The slots lie on a line, one page apart, the first one page before the leading edge.
            pathItemCount: hero.wideStripSlots
            path: Path {
                startX: -strip.pageWidth / 2
                startY: strip.height / 2
                PathLine {
                    x: -strip.pageWidth / 2 + hero.wideStripSlots * strip.pageWidth
                    y: strip.height / 2
                }
            }
            model: hero.wideStripLength
            preferredHighlightBegin: 1 / hero.wideStripSlots
            preferredHighlightEnd: 1 / hero.wideStripSlots
            highlightRangeMode: PathView.StrictlyEnforceRange
            snapMode: PathView.SnapOneItem
            highlightMoveDuration: 450
            clip: false

            delegate: Item {
                id: wideSlot
                required property int index
                // How far this page is from the leading edge, in pages, either way round the ring.
                readonly property real distance: {
                    const ahead = (wideSlot.index + strip.offset) % strip.count
                    return Math.min(ahead, strip.count - ahead)
                }
                width: strip.pageWidth
                height: strip.height
                // Only pages over the strip are drawn (the one before the leading edge waits unseen).
                visible: wideSlot.x + wideSlot.width > 0 && wideSlot.x < strip.width

                HeroCard {
                    anchors.fill: parent
                    anchors.leftMargin: 9
                    anchors.rightMargin: 9
                    anchors.topMargin: 18
                    anchors.bottomMargin: 18
                    wide: true
                    title: hero.items[hero.titleIndexForPage(wideSlot.index)]
                    scale: hero.wideScale(wideSlot.distance, 0)
                    opacity: hero.wideOpacity(wideSlot.distance, 0)
                    Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
                }
            }

            function place() {
                positionViewAtIndex(Math.max(0, Math.min(carousel.widePage, count - 1)), PathView.SnapPosition)
            }

            Component.onCompleted: {
                place()
                positioned = true
            }
            onMovementStarted: step.stop()
            onCurrentIndexChanged: {
                if (!positioned || currentIndex < 0)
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
                    title: hero.items[narrowSlot.index]
                    scale: hero.narrowScale(narrowSlot.index, carousel.currentIndex)
                    Behavior on scale { NumberAnimation { duration: 280; easing.type: Easing.OutCubic } }
                }
            }

            function place() {
                slide.stop()
                const page = Math.max(0, Math.min(carousel.narrowPage, count - 1))
                positionViewAtIndex(page, ListView.SnapPosition)
                currentIndex = page
            }

            Component.onCompleted: {
                place()
                positioned = true
            }
            onPageWidthChanged: if (positioned) place()
            onMovementStarted: slide.stop()
            onCurrentIndexChanged: {
                if (!positioned || currentIndex < 0)
                    return
                carousel.narrowPage = currentIndex
                carousel.pageChanged(currentIndex)
            }
        }
    }
}
