import QtQuick
import Solvantine.Ui
import Solvantine.Catalogue

// The poster tile of rows, listings, favourites and search: the rounded poster over its title.
// A tap opens the title's details. Callers size it with ViewHelpers.posterCardHeight.
FocusableTile {
    id: card
    objectName: "posterCard"

    // A MediaItem or a title's map.
    property var title
    property real cardWidth: 150
    property real posterHeight: 220
    // Kept for the remote-control focus order, which this application never uses.
    property var focusNode: null
    readonly property TitleViewModel model: TitleViewModel { title: card.title }

    radius: 20
    tapAction: () => card.model.openDetails()
    implicitWidth: cardWidth
    implicitHeight: ViewHelpers.posterCardHeight(posterHeight)

    // Poster and title placed by hand: a column with a spacer and a title box cost two items a card.
    Item {
        Item {
            objectName: "posterBox"
            // The details screen's header poster carries the same tag.
            readonly property string transitionTag: card.model.transitionTag
            width: card.cardWidth
            height: card.posterHeight

            SoftShadow {
                anchors.fill: parent
                anchors.leftMargin: -extent
                anchors.rightMargin: -extent
                anchors.topMargin: -extent + 10
                anchors.bottomMargin: -extent - 10
                shapeRadius: 20
                blur: 18
                color: Qt.rgba(0, 0, 0, 0.47)
            }

            MediaPoster {
                anchors.fill: parent
                title: card.title
                radius: 20
            }

            Rectangle {
                anchors.fill: parent
                radius: 20
                color: "transparent"
                border.width: 1
                border.color: "#273247"
            }
        }

        // 9 below the poster, then the title block, its text inset by 2 at the top and bottom.
        Text {
            textFormat: Text.PlainText
            readonly property textStyle textStyle: ViewHelpers.textStyle(text, 13, 800, 1.55)
            objectName: "posterCardTitle"
            y: card.posterHeight + 9 + 2
            width: card.cardWidth
            height: ViewHelpers.posterTitleBlockHeight() - 4
            text: card.model.titleText
            color: AppTheme.scheme.onSurface
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: textStyle.fontSize
            font.weight: textStyle.fontWeight
            lineHeightMode: Text.FixedHeight
            lineHeight: textStyle.lineHeightPixels
        }
    }
}
