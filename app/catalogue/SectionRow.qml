pragma ComponentBehavior: Bound
import QtQuick
import Solvantine.Ui
import Solvantine.Catalogue

// One home row: the heading with its action, then the row's posters in a horizontal list. Cards
// slide in whenever they are built, each a little later than the one before.
Item {
    id: row
    objectName: "sectionRow"

    property string title
    // MediaItem values, at most 15.
    property var titles: []
    property bool hasMore: false
    property string actionLabel
    property var openAction: null
    property real cardWidth: 124
    property real posterHeight: 148
    property real bottomMargin: 24

    readonly property real listHeight: ViewHelpers.posterCardHeight(posterHeight)

    visible: list.count > 0
    implicitHeight: list.count > 0 ? heading.height + 12 + listHeight + bottomMargin : 0

    Item {
        id: heading
        width: parent.width
        height: Math.max(38, titleText.implicitHeight)

        Rectangle {
            id: accent
            objectName: "sectionAccent"
            anchors.verticalCenter: parent.verticalCenter
            width: 5
            height: 22
            radius: 2.5
            color: "#FF9F43"
        }

        Text {
            textFormat: Text.PlainText
            id: titleText
            readonly property textStyle textStyle: ViewHelpers.textStyle(text, 22, 900)
            objectName: "sectionTitle"
            anchors.left: accent.right
            anchors.leftMargin: 10
            anchors.right: action.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            color: AppTheme.scheme.onSurface
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: textStyle.fontSize
            font.weight: textStyle.fontWeight
            font.letterSpacing: 0
            lineHeightMode: textStyle.hasLineHeight ? Text.FixedHeight : Text.ProportionalHeight
            lineHeight: textStyle.hasLineHeight ? textStyle.lineHeightPixels : 1.0
        }

        SectionRowAction {
            id: action
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            more: row.hasMore
            label: row.actionLabel
            openAction: row.openAction
        }
    }

    ListView {
        id: list
        objectName: "sectionCards"
        y: heading.height + 12
        width: parent.width
        height: row.listHeight
        orientation: ListView.Horizontal
        spacing: 12
        // Unclipped, so the posters' shadows and the cards scrolled past the margins stay whole.
        clip: false
        boundsBehavior: Flickable.StopAtBounds
        model: row.titles

        FocusReveal {
            flickable: list
            horizontal: true
        }

        // The card itself, slid by a transform: an item around it cost one more item a card.
        delegate: PosterCard {
            id: card
            required property int index
            required property var modelData

            // 0 when the card is built, 1 once it has entered.
            property real entered

            title: card.modelData
            cardWidth: row.cardWidth
            posterHeight: row.posterHeight
            opacity: card.entered
            transform: Translate { x: 18 * (1 - card.entered) }

            NumberAnimation on entered {
                from: 0
                to: 1
                duration: 260 + 28 * card.index
                easing.type: Easing.OutCubic
            }
        }
    }
}
