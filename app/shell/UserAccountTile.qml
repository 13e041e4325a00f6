import QtQuick
import QtQuick.Layouts
import Solvantine.Ui

// The Telegram sign-in state in the side menu: a fixed label over the status line.
Rectangle {
    id: tile
    objectName: "userAccountTile"

    property string label
    property string statusText

    radius: 18
    color: "#101827"
    border.width: 1
    border.color: "#263247"
    implicitHeight: row.implicitHeight + 28

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        TintedIcon {
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 34
            Layout.preferredHeight: 34
            sourceSize.width: 34
            sourceSize.height: 34
            source: "icons/account_circle.svg"
            color: "#33F0B0"
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: tile.label
                color: "#91A1BC"
                font.pixelSize: 12
            }

            Text {
                textFormat: Text.PlainText
                // A Burmese display name gets the Myanmar font's taller lines.
                readonly property textStyle textStyle: ViewHelpers.textStyle(text, 16, 800)
                objectName: "accountStatusText"
                Layout.fillWidth: true
                text: tile.statusText
                color: "#FFFFFF"
                font.pixelSize: textStyle.fontSize
                font.weight: textStyle.fontWeight
                lineHeightMode: textStyle.hasLineHeight ? Text.FixedHeight : Text.ProportionalHeight
                lineHeight: textStyle.hasLineHeight ? textStyle.lineHeightPixels : 1.0
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }
}
