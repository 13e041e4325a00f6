import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Playback
import Solvantine.Ui

// Shown while a post is being resolved; only the resolve closes it. It holds the keyboard while
// shown, so Enter or Space cannot press the control under it a second time.
Popup {
    id: dialog
    objectName: "preparingVideoDialog"
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    visible: PreparingVideoDialogs.shown
    padding: 24

    background: Rectangle {
        radius: 16
        color: AppTheme.scheme.surfaceContainerHigh
    }

    // The one child the popup fits itself to.
    FocusScope {
        objectName: "preparingVideoContent"
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        focus: true
        Keys.onPressed: (event) => event.accepted = true
        Keys.onReleased: (event) => event.accepted = true

        ColumnLayout {
            id: content
            spacing: 16
            Label {
                textFormat: Text.PlainText
                text: qsTr("Preparing video")
                font.pixelSize: 20
                font.bold: true
                color: AppTheme.foreground
            }
            RowLayout {
                spacing: 16
                BusyIndicator {
                    running: dialog.visible
                    implicitWidth: 28
                    implicitHeight: 28
                }
                Label {
                    textFormat: Text.PlainText
                    text: qsTr("Preparing playback...")
                    color: AppTheme.foreground
                }
            }
        }
    }
}
