import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Playback

// Shown while a post is being resolved; only the resolve closes it.
Popup {
    id: dialog
    objectName: "preparingVideoDialog"
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.NoAutoClose
    visible: PreparingVideoDialogs.shown

    ColumnLayout {
        spacing: 16
        Label {
            text: qsTr("Preparing video")
            font.pixelSize: 20
            font.bold: true
        }
        RowLayout {
            spacing: 16
            BusyIndicator {
                running: dialog.visible
                implicitWidth: 28
                implicitHeight: 28
            }
            Label { text: qsTr("Preparing playback...") }
        }
    }
}
