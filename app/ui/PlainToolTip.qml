import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A tool tip whose text is drawn as plain text: the style's shared tool tip reads markup.
ToolTip {
    id: tip

    contentItem: Text {
        textFormat: Text.PlainText
        text: tip.text
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.Material.foreground
    }
}
