import QtQuick
import Solvantine.Ui

// One promotional banner: an icon tile beside its title and subtitle. It reacts to taps only
// when its link is one the home opens.
FocusableTile {
    id: card
    objectName: "promoCard"

    property string title
    property string subtitle
    property bool opens: false
    // Runs when the card is tapped.
    property var openAction: null

    radius: 22
    tapAction: card.opens && typeof card.openAction === "function" ? card.openAction : null
    implicitWidth: 260

    Item {
        GradientBox {
            anchors.fill: parent
            radius: card.radius
            startColor: AppTheme.dark ? "#1A2B45" : "#1E3D5C"
            endColor: AppTheme.dark ? "#0B1322" : "#0F2136"
        }

        Rectangle {
            anchors.fill: parent
            radius: card.radius
            color: "transparent"
            border.width: 1
            border.color: AppTheme.dark ? "#263247" : "#2F4A66"
        }

        Rectangle {
            id: tile
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 48
            height: 48
            radius: 15
            color: Qt.rgba(0x33 / 255, 0xF0 / 255, 0xB0 / 255, 0.16)
            border.width: 1
            border.color: Qt.rgba(0x33 / 255, 0xF0 / 255, 0xB0 / 255, 0.38)

            TintedIcon {
                anchors.centerIn: parent
                width: 24
                height: 24
                sourceSize.width: 24
                sourceSize.height: 24
                source: "icons/campaign.svg"
                color: "#33F0B0"
            }
        }

        Column {
            x: tile.x + tile.width + 12
            width: parent.width - x - 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Text {
                textFormat: Text.PlainText
                readonly property textStyle textStyle: ViewHelpers.textStyle(text, 14, 900, 1.25)
                objectName: "promoTitle"
                width: parent.width
                text: card.title
                color: "#FFFFFF"
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: textStyle.fontSize
                font.weight: textStyle.fontWeight
                lineHeightMode: Text.FixedHeight
                lineHeight: textStyle.lineHeightPixels
            }

            Text {
                textFormat: Text.PlainText
                readonly property textStyle textStyle: ViewHelpers.textStyle(text, 12, 600, 1.25)
                objectName: "promoSubtitle"
                width: parent.width
                visible: text.length > 0
                text: card.subtitle
                color: "#A7B4C8"
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: textStyle.fontSize
                font.weight: textStyle.fontWeight
                lineHeightMode: Text.FixedHeight
                lineHeight: textStyle.lineHeightPixels
            }
        }
    }
}
