import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Ui

// The player's loading and error panel: a centred card with a way back and, for streams, a retry.
FocusScope {
    id: panel

    property string title
    property string message
    property bool loading: false
    property bool retry: false
    property color accent: "#43E8BB"

    signal back()
    signal retryRequested()

    readonly property bool compact: height < 440

    Keys.onEscapePressed: panel.back()
    Keys.onBackPressed: panel.back()

    Rectangle {
        anchors.fill: parent
        color: "#05090F"
    }

    PlayerRoundButton {
        objectName: "playerPanelBack"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 16
        label: qsTr("Back")
        iconSource: Qt.resolvedUrl("icons/arrow_back.svg")
        onClicked: panel.back()
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(440, parent.width - 32)
        height: column.implicitHeight + (panel.compact ? 32 : 56)
        radius: 24
        color: "#0E1C26"
        border.color: Qt.rgba(1, 1, 1, 0.08)

        ColumnLayout {
            id: column
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: panel.compact ? 8 : 14

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: panel.compact ? 48 : 64
                Layout.preferredHeight: Layout.preferredWidth
                radius: width / 2
                color: Qt.rgba(0.26, 0.91, 0.73, 0.16)
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: panel.loading
                    running: panel.loading
                }
                TintedIcon {
                    anchors.centerIn: parent
                    visible: !panel.loading
                    source: Qt.resolvedUrl("icons/error_outline.svg")
                    width: 30
                    height: 30
                    sourceSize.width: 30
                    sourceSize.height: 30
                    color: panel.accent
                }
            }
            Label {
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                text: "SOLVANTINE"
                color: panel.accent
                font.pixelSize: 12
                font.bold: true
                font.letterSpacing: 4
            }
            Label {
                textFormat: Text.PlainText
                objectName: "playerPanelTitle"
                Layout.fillWidth: true
                text: panel.title
                color: "white"
                font.pixelSize: panel.compact ? 18 : 22
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Label {
                textFormat: Text.PlainText
                objectName: "playerPanelMessage"
                Layout.fillWidth: true
                text: panel.message
                color: "#A9B8C2"
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            PlainButton {
                objectName: "playerPanelRetry"
                visible: panel.retry
                Layout.fillWidth: true
                text: qsTr("Retry playback")
                font.capitalization: Font.MixedCase
                icon.source: Qt.resolvedUrl("icons/refresh.svg")
                highlighted: true
                onClicked: panel.retryRequested()
            }
        }
    }
}
