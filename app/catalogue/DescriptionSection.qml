import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Catalogue

// "About" and the description, folded to four lines with a switch when it needs more.
ColumnLayout {
    id: section
    objectName: "descriptionSection"

    // Each title has its own: a new key starts folded.
    property string key
    property string text
    property real textScale: 1.0

    spacing: 0

    DescriptionSectionModel {
        id: description
        key: section.key
        text: section.text
        font: body.font
        availableWidth: body.width
    }

    Label {
        textFormat: Text.PlainText
        text: description.heading
        color: "white"
        font.pixelSize: 20 * section.textScale
        font.weight: 700
        font.letterSpacing: -0.4
    }

    Item {
        Layout.fillWidth: true
        Layout.topMargin: 12
        implicitHeight: body.implicitHeight
        clip: true
        Behavior on implicitHeight { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

        Text {
            id: body
            objectName: "descriptionText"
            readonly property textStyle textStyle: ViewHelpers.textStyle(text, 14 * section.textScale, 400, 1.8)
            width: parent.width
            text: description.shownText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: description.maximumLineCount
            elide: Text.ElideRight
            color: "#B7C8D2"
            font.pixelSize: textStyle.fontSize
            font.weight: textStyle.fontWeight
            lineHeightMode: Text.FixedHeight
            lineHeight: textStyle.lineHeightPixels
        }
    }

    AbstractButton {
        id: toggle
        objectName: "descriptionToggle"
        visible: description.overflows
        implicitWidth: Math.max(48, implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(48, implicitContentHeight + topPadding + bottomPadding)
        padding: 0
        rightPadding: 8
        text: description.toggleText
        Accessible.name: text
        onClicked: description.toggle()
        background: Item {}
        contentItem: Row {
            spacing: 4
            Label {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: toggle.text
                color: "#43E8BB"
                font.pixelSize: 12 * section.textScale
                font.weight: 700
            }
            Label {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: description.toggleIcon === "collapse" ? "\u25B4" : "\u25BE"
                color: "#43E8BB"
                font.pixelSize: 16 * section.textScale
            }
        }
    }
}
