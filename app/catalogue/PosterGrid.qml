pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Solvantine.Catalogue

// A scrolling grid of poster cards laid out by a posterGridLayout. Place it at the layout's side
// padding and give it the usable width: the column gap to the right of the last column is added
// here. Cells are built as they scroll in, each card filling its cell.
GridView {
    id: grid

    // A PosterTitlesModel.
    property var titles
    property posterGridLayout layout
    property bool animateEntry: false
    // Cards are named this followed by the title's id; "posterCard" without one.
    property string cardNamePrefix

    width: parent ? parent.width - 2 * layout.sidePadding + layout.columnGap + 0.5 : 0
    model: titles
    cellWidth: layout.cellWidth + layout.columnGap
    cellHeight: layout.cellHeight + layout.rowGap
    boundsBehavior: Flickable.StopAtBounds
    // No current item: it would take the focus from a field in the header.
    currentIndex: -1
    keyNavigationEnabled: false
    clip: true
    reuseItems: false
    // In the page's side margin, not over the last column.
    ScrollBar.vertical: ScrollBar {
        parent: grid.parent
        x: grid.parent ? grid.parent.width - width : 0
        y: grid.y
        height: grid.height
    }

    delegate: Item {
        id: cell
        required property int index
        required property var title

        // 0 when the cell is built, 1 once it has entered.
        property real entered: grid.animateEntry ? 0 : 1

        width: grid.layout.cellWidth
        height: grid.layout.cellHeight

        PosterCard {
            id: card
            objectName: grid.cardNamePrefix.length > 0 ? grid.cardNamePrefix + card.model.id : "posterCard"
            y: 20 * (1 - cell.entered)
            opacity: cell.entered
            title: cell.title
            cardWidth: cell.width
            posterHeight: grid.layout.posterHeight
        }

        NumberAnimation on entered {
            running: grid.animateEntry
            from: 0
            to: 1
            duration: 220 + (cell.index % 20) * 18
            easing.type: Easing.OutCubic
        }
    }
}
