import QtQuick
import QtQuick.Templates as T

// What a PlainButton shows: its icon, when it has one, and its label as plain text, centred.
Item {
    id: content

    required property T.AbstractButton button
    required property color color

    // From the parts' own sizes: the label's width follows the space the button is given.
    implicitWidth: (glyph.visible ? glyph.width + row.spacing : 0) + (label.visible ? label.implicitWidth : 0)
    implicitHeight: Math.max(glyph.visible ? glyph.height : 0, label.visible ? label.implicitHeight : 0)

    Row {
        id: row
        anchors.centerIn: parent
        width: Math.min(implicitWidth, content.width)
        spacing: content.button.spacing

        TintedIcon {
            id: glyph
            anchors.verticalCenter: parent.verticalCenter
            visible: String(content.button.icon.source) !== "" && content.button.display !== T.AbstractButton.TextOnly
            source: content.button.icon.source
            width: visible ? content.button.icon.width : 0
            height: content.button.icon.height
            sourceSize.width: content.button.icon.width
            sourceSize.height: content.button.icon.height
            color: content.button.icon.color.a > 0 ? content.button.icon.color : content.color
        }
        Text {
            id: label
            objectName: "plainButtonLabel"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            visible: content.button.display !== T.AbstractButton.IconOnly
            width: Math.min(implicitWidth, content.width - (glyph.visible ? glyph.width + row.spacing : 0))
            text: content.button.text
            font: content.button.font
            elide: Text.ElideRight
            color: content.color
        }
    }
}
