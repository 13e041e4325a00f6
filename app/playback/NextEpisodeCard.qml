import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Ui

// Offers the next episode near the end of one.
AbstractButton {
    id: card
    objectName: "player-next-episode"

    property string label
    property bool busy: false
    property bool compact: false
    property color accent: "#43E8BB"

    signal focusChangedTo(bool focused)

    enabled: !busy
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: busy ? qsTr("Opening next episode") : qsTr("Play next episode")
    onActiveFocusChanged: focusChangedTo(activeFocus)
    implicitHeight: implicitContentHeight + 20
    padding: 10

    background: Rectangle {
        radius: 16
        color: card.hovered || card.activeFocus ? Qt.rgba(0.08, 0.14, 0.18, 0.96) : Qt.rgba(0.02, 0.05, 0.07, 0.9)
        border.width: card.activeFocus ? 2 : 1
        border.color: card.activeFocus ? card.accent : Qt.rgba(1, 1, 1, 0.14)
    }
    contentItem: RowLayout {
        spacing: 12
        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            radius: 20
            color: card.accent
            BusyIndicator {
                anchors.centerIn: parent
                visible: card.busy
                running: card.busy
                width: 30
                height: 30
            }
            TintedIcon {
                anchors.centerIn: parent
                visible: !card.busy
                source: Qt.resolvedUrl("icons/play_arrow.svg")
                width: 24
                height: 24
                sourceSize.width: 24
                sourceSize.height: 24
                color: "#04201A"
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                textFormat: Text.PlainText
                text: qsTr("Next episode")
                color: card.accent
                font.pixelSize: 12
                font.bold: true
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: card.label
                color: "white"
                font.pixelSize: 14
                wrapMode: Text.Wrap
                maximumLineCount: card.compact ? 2 : 4
                elide: Text.ElideRight
            }
        }
    }
}
