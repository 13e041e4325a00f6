import QtQuick
import Solvantine.Ui

// A non-interactive label; the selected one stands out in the accent colour.
Rectangle {
    id: chip

    property string label
    property bool selected

    readonly property focusChipColors colors: ViewHelpers.focusChipColors(selected)

    implicitWidth: labelText.implicitWidth + 2 * 11
    implicitHeight: labelText.implicitHeight + 2 * 6
    radius: 8
    color: colors.background
    border.width: 1
    border.color: colors.border

    Text {
        textFormat: Text.PlainText
        id: labelText
        readonly property textStyle textStyle: ViewHelpers.textStyle(text, 11, 600)
        x: 11
        y: 6
        width: Math.max(0, chip.width - 2 * 11)
        text: chip.label
        color: chip.colors.text
        elide: Text.ElideRight
        font.pixelSize: textStyle.fontSize
        font.weight: textStyle.fontWeight
        lineHeightMode: textStyle.hasLineHeight ? Text.FixedHeight : Text.ProportionalHeight
        lineHeight: textStyle.hasLineHeight ? textStyle.lineHeightPixels : 1.0
    }
}
