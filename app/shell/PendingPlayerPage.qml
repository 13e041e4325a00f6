import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Solvantine.Shell

// Stands where the player will be: the title, the URL it would play and a way back.
Page {
    id: page
    objectName: "pendingPlayerPage"

    property string message
    property string url
    property string backText

    background: Rectangle { color: Material.background }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 640)
        spacing: 16

        Label {
            objectName: "pendingPlayerTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.title
            font.pixelSize: 22
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }

        Label {
            objectName: "pendingPlayerMessage"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.message
            opacity: 0.8
            wrapMode: Text.Wrap
        }

        Label {
            objectName: "pendingPlayerUrl"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.url
            font.family: "monospace"
            wrapMode: Text.WrapAnywhere
        }

        Button {
            objectName: "pendingPlayerBack"
            Layout.alignment: Qt.AlignHCenter
            text: page.backText
            onClicked: RootNavigator.pop()
        }
    }
}
