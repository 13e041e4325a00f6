import QtQuick
import QtQuick.Layouts
import Solvantine.Ui

// One row of the side menu: icon, title and an optional subtitle. A click, or Enter or Space while
// it has keyboard focus, runs its action.
FocusableTile {
    id: tile

    property url iconSource
    property string title
    property string subtitle

    radius: 14
    implicitHeight: Math.max(54, row.implicitHeight + 14)

    Item {
        RowLayout {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16

            TintedIcon {
                Layout.alignment: Qt.AlignVCenter
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                sourceSize.width: 24
                sourceSize.height: 24
                source: tile.iconSource
                color: "#33F0B0"
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Text {
                    textFormat: Text.PlainText
                    objectName: "menuTileTitle"
                    Layout.fillWidth: true
                    text: tile.title
                    color: "#F4F7FC"
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                }

                Text {
                    textFormat: Text.PlainText
                    objectName: "menuTileSubtitle"
                    Layout.fillWidth: true
                    visible: tile.subtitle.length > 0
                    text: tile.subtitle
                    color: "#91A1BC"
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }
        }
    }
}
