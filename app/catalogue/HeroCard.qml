import QtQuick
import Solvantine.Ui
import Solvantine.Catalogue

// One big card of the hero carousel: the poster under a dark gradient, the kind badge, the title
// and its subtitle. A tap opens the title's details.
FocusableTile {
    id: card
    objectName: "heroCard"

    // A MediaItem or a title's map.
    property var title
    property bool wide: true
    readonly property TitleViewModel model: TitleViewModel { title: card.title }
    readonly property bool dark: AppTheme.dark
    readonly property real cornerRadius: wide ? 22 : 26
    readonly property real inset: wide ? 14 : 18

    radius: cornerRadius
    tapAction: () => card.model.openDetails()

    Item {
        id: face

        SoftShadow {
            readonly property real offset: card.wide ? 16 : 14
            anchors.fill: parent
            anchors.leftMargin: -extent
            anchors.rightMargin: -extent
            anchors.topMargin: -extent + offset
            anchors.bottomMargin: -extent - offset
            shapeRadius: card.cornerRadius
            blur: card.wide ? 28 : (card.dark ? 24 : 18)
            color: Qt.rgba(0, 0, 0, card.dark ? 0.44 : 0.16)
            Behavior on color { ColorAnimation { duration: 220; easing.type: Easing.OutCubic } }
        }

        Rectangle {
            anchors.fill: parent
            radius: card.cornerRadius
            color: AppTheme.scheme.surfaceContainerHigh
            Behavior on color { ColorAnimation { duration: 220; easing.type: Easing.OutCubic } }
            Behavior on radius { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
        }

        MediaPoster {
            objectName: "heroPoster"
            anchors.fill: parent
            title: card.title
            radius: card.cornerRadius
        }

        Rectangle {
            anchors.fill: parent
            radius: card.cornerRadius
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, card.dark ? 0.04 : 0.0) }
                GradientStop { position: 0.48; color: Qt.rgba(0, 0, 0, card.dark ? 0.38 : 0.18) }
                GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, card.dark ? 0.84 : 0.70) }
            }
        }

        Rectangle {
            objectName: "heroKindBadge"
            x: card.inset
            y: card.inset
            width: kind.implicitWidth + 20
            height: kind.implicitHeight + 12
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.48)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.16)

            Text {
                textFormat: Text.PlainText
                id: kind
                objectName: "heroKind"
                anchors.centerIn: parent
                text: card.model.kindText
                color: "#FFFFFF"
                font.pixelSize: 12
                font.weight: 900
            }
        }

        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: card.inset
            anchors.rightMargin: card.inset
            anchors.bottomMargin: card.wide ? 16 : 18
            spacing: 8

            Text {
                textFormat: Text.PlainText
                readonly property textStyle textStyle: ViewHelpers.textStyle(text, card.wide ? 20 : 28, 900, 1.25)
                objectName: "heroTitle"
                width: parent.width
                text: card.model.titleText
                color: "#FFFFFF"
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: textStyle.fontSize
                font.weight: textStyle.fontWeight
                lineHeightMode: Text.FixedHeight
                lineHeight: textStyle.lineHeightPixels
            }

            Text {
                textFormat: Text.PlainText
                // The subtitle's style follows its genre text, the part that may be Burmese.
                readonly property textStyle textStyle: ViewHelpers.textStyle(card.model.genreText, 14, 700, 1.3)
                objectName: "heroSubtitle"
                width: parent.width
                text: card.model.heroSubtitle
                color: "#C3CEDF"
                wrapMode: Text.Wrap
                maximumLineCount: card.wide ? 2 : 1
                elide: Text.ElideRight
                font.pixelSize: textStyle.fontSize
                font.weight: textStyle.fontWeight
                lineHeightMode: Text.FixedHeight
                lineHeight: textStyle.lineHeightPixels
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: card.cornerRadius
            color: "transparent"
            border.width: 1
            border.color: card.dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.08)
            Behavior on border.color { ColorAnimation { duration: 220; easing.type: Easing.OutCubic } }
        }
    }
}
