import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A button of the style whose label (and icon, when it has one) is drawn by a plain text item:
// the style's own label reads markup.
Button {
    id: control

    // Labels read as written, as everywhere in the application.
    font.capitalization: Font.MixedCase

    // The style's colour for the label; a page may give its own.
    property color labelColor: !control.enabled ? control.Material.hintTextColor
        : control.flat && control.highlighted ? control.Material.accentColor
        : control.highlighted ? control.Material.primaryHighlightedTextColor
        : control.Material.foreground

    contentItem: Item {
        // From the parts' own sizes: the label's width follows the space the button is given.
        implicitWidth: (glyph.visible ? glyph.width + row.spacing : 0) + (label.visible ? label.implicitWidth : 0)
        implicitHeight: Math.max(glyph.visible ? glyph.height : 0, label.visible ? label.implicitHeight : 0)

        Row {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: control.spacing

            TintedIcon {
                id: glyph
                anchors.verticalCenter: parent.verticalCenter
                visible: control.icon.source.toString() !== "" && control.display !== AbstractButton.TextOnly
                source: control.icon.source
                width: visible ? control.icon.width : 0
                height: control.icon.height
                sourceSize.width: control.icon.width
                sourceSize.height: control.icon.height
                color: control.icon.color.a > 0 ? control.icon.color : control.labelColor
            }
            Text {
                id: label
                objectName: "plainButtonLabel"
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                visible: control.display !== AbstractButton.IconOnly
                width: Math.min(implicitWidth, row.parent.width - (glyph.visible ? glyph.width + row.spacing : 0))
                text: control.text
                font: control.font
                elide: Text.ElideRight
                color: control.labelColor
            }
        }
    }
}
