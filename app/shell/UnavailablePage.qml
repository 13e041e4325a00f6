import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Shell

// The page of a route that has none of its own yet: its heading, a short text and a way back.
Page {
    id: page
    objectName: "unavailablePage"

    property string message
    property string backText

    background: Rectangle { color: Material.background }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 16

        Label {
            textFormat: Text.PlainText
            objectName: "unavailableTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.title
            font.pixelSize: 22
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }

        Label {
            textFormat: Text.PlainText
            objectName: "unavailableMessage"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.message
            opacity: 0.8
            wrapMode: Text.Wrap
        }

        PlainButton {
            objectName: "unavailableBack"
            Layout.alignment: Qt.AlignHCenter
            text: page.backText
            onClicked: RootNavigator.pop()
        }
    }
}
