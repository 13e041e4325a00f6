import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One recent video: thumbnail, title, how far it was watched, and a play button.
AbstractButton {
    id: card

    property string title
    property real progress
    property string thumbnailBase64
    property string thumbnailUrl
    property string continueText
    property color accent: "#43E8BB"

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: title
    padding: 10
    implicitHeight: 132

    background: Rectangle {
        radius: 18
        color: card.hovered || card.activeFocus ? "#173040" : "#102230"
        border.width: card.activeFocus ? 2 : 0
        border.color: card.accent
    }
    contentItem: RowLayout {
        spacing: 14
        RecentPoster {
            base64: card.thumbnailBase64
            url: card.thumbnailUrl
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                textFormat: Text.PlainText
                objectName: "recentTitle"
                Layout.fillWidth: true
                text: card.title
                color: "white"
                font.pixelSize: 16
                font.bold: true
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Rectangle {
                Layout.fillWidth: true
                height: 5
                radius: 2.5
                color: Qt.rgba(1, 1, 1, 0.16)
                Rectangle {
                    objectName: "recentProgress"
                    width: parent.width * card.progress
                    height: parent.height
                    radius: 2.5
                    color: card.accent
                }
            }
            Label {
                textFormat: Text.PlainText
                text: card.continueText
                color: card.accent
                font.pixelSize: 13
            }
        }
        PlayerRoundButton {
            objectName: "recentPlay"
            label: qsTr("Play")
            iconSource: Qt.resolvedUrl("icons/play_arrow.svg")
            size: 48
            primary: true
            accent: card.accent
            onClicked: card.clicked()
        }
    }
}
