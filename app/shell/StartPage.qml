import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Solvantine.Shell

// The first page until the home shell takes its place.
Page {
    objectName: "startPage"
    background: Rectangle { color: Material.background }

    Column {
        anchors.centerIn: parent

        Label {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: RootFrame.title
            font.pixelSize: 40
            font.weight: Font.Bold
            color: Material.primary
        }
    }
}
