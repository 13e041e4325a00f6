import QtQuick

// Scrolls `flickable` so that the control holding the keyboard inside it is in view: Tab then
// walks on into the rows and cards a list builds only near its view.
QtObject {
    id: reveal

    required property Flickable flickable
    property bool horizontal: false
    // Room kept between the control and the edge it comes in at.
    property real margin: 24

    readonly property Item focused: flickable && flickable.Window.window ? flickable.Window.window.activeFocusItem : null

    onFocusedChanged: {
        const item = reveal.focused
        if (!item)
            return
        let inside = item
        while (inside && inside !== reveal.flickable.contentItem)
            inside = inside.parent
        if (!inside)
            return
        const box = item.mapToItem(reveal.flickable.contentItem, 0, 0, item.width, item.height)
        const view = reveal.flickable
        if (reveal.horizontal) {
            const lowest = view.originX - view.leftMargin
            const highest = Math.max(lowest, view.originX + view.contentWidth + view.rightMargin - view.width)
            if (box.x - reveal.margin < view.contentX)
                view.contentX = Math.max(lowest, box.x - reveal.margin)
            else if (box.x + box.width + reveal.margin > view.contentX + view.width)
                view.contentX = Math.min(highest, box.x + box.width + reveal.margin - view.width)
        } else {
            const lowest = view.originY - view.topMargin
            const highest = Math.max(lowest, view.originY + view.contentHeight + view.bottomMargin - view.height)
            if (box.y - reveal.margin < view.contentY)
                view.contentY = Math.max(lowest, box.y - reveal.margin)
            else if (box.y + box.height + reveal.margin > view.contentY + view.height)
                view.contentY = Math.min(highest, box.y + box.height + reveal.margin - view.height)
        }
    }
}
