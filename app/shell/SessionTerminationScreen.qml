import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Shell
import Solvantine.Ui

// Covers the whole window, dialogs included, while a sign-out runs or after it failed.
Popup {
    id: screen

    required property SessionTerminationModel model

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    z: 1000
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    visible: model.active

    enter: null
    exit: null
    background: Rectangle {
        objectName: "session-termination-screen"
        color: AppTheme.pageBackground
    }

    FocusScope {
        anchors.fill: parent
        focus: true
        // Back and Escape reach nothing while the session is locked; other keys pass on.
        Keys.onPressed: event => event.accepted = event.key === Qt.Key_Escape || event.key === Qt.Key_Back
        Keys.onReleased: event => event.accepted = event.key === Qt.Key_Escape || event.key === Qt.Key_Back

        Flickable {
            id: scroller
            anchors.fill: parent
            contentHeight: Math.max(height, column.implicitHeight + 48)
            clip: true

            ColumnLayout {
                id: column
                width: Math.min(420, scroller.width - 48)
                x: (scroller.width - width) / 2
                y: Math.max(24, (scroller.height - implicitHeight) / 2)
                spacing: 16

                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    visible: !screen.model.failed
                    running: visible
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignHCenter
                    visible: screen.model.failed
                    text: "\u26A0"
                    color: AppTheme.scheme.error
                    font.pixelSize: 44
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "sessionTerminationTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: screen.model.title
                    color: AppTheme.foreground
                    font.pixelSize: 22
                    font.bold: true
                    wrapMode: Text.Wrap
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: screen.model.text
                    color: AppTheme.foreground
                    opacity: 0.8
                    wrapMode: Text.Wrap
                }
                Button {
                    id: retryButton
                    objectName: "sessionTerminationRetry"
                    Layout.fillWidth: true
                    implicitHeight: 48
                    visible: screen.model.failed
                    onClicked: screen.model.retry()
                    background: Rectangle {
                        radius: 12
                        color: retryButton.down ? Qt.darker(AppTheme.scheme.primary, 1.15) : AppTheme.scheme.primary
                    }
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: "Retry"
                        color: AppTheme.scheme.onPrimary
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
    }
}
