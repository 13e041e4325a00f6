import QtQuick
import Solvantine.Ui

// The amber notice that the home shows sample data until the backend is configured.
Rectangle {
    id: banner
    objectName: "demoModeBanner"

    property string text

    readonly property color amber: "#FFC857"

    implicitHeight: Math.max(icon.height, label.implicitHeight) + 2 * 14
    radius: 18
    color: Qt.rgba(amber.r, amber.g, amber.b, AppTheme.dark ? 0.14 : 0.26)
    border.width: 1
    border.color: Qt.rgba(amber.r, amber.g, amber.b, 0.5)

    TintedIcon {
        id: icon
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        sourceSize.width: 22
        sourceSize.height: 22
        source: "icons/info.svg"
        color: AppTheme.dark ? banner.amber : "#8A5A00"
    }

    Text {
        textFormat: Text.PlainText
        id: label
        readonly property textStyle textStyle: ViewHelpers.textStyle(text, 13, 700)
        objectName: "demoModeText"
        x: icon.x + icon.width + 10
        width: banner.width - x - 14
        anchors.verticalCenter: parent.verticalCenter
        text: banner.text
        wrapMode: Text.Wrap
        color: AppTheme.dark ? "#FFE7B0" : "#5A3B00"
        font.pixelSize: textStyle.fontSize
        font.weight: textStyle.fontWeight
        lineHeightMode: textStyle.hasLineHeight ? Text.FixedHeight : Text.ProportionalHeight
        lineHeight: textStyle.hasLineHeight ? textStyle.lineHeightPixels : 1.0
    }
}
