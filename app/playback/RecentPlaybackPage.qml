pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Solvantine.Playback

// "Recent": the account's recently played videos, newest first; one plays again where it stopped.
Page {
    id: page
    objectName: "recentPlaybackPage"

    title: recents.title
    Material.theme: Material.Dark
    Material.accent: "#43E8BB"
    background: Rectangle { color: "#071219" }

    function close() {
        const view = page.StackView.view
        if (view && page.StackView.index > 0) view.pop(view.get(page.StackView.index - 1))
    }
    Keys.onEscapePressed: close()

    RecentPlaybackList {
        id: recents
        objectName: "recentPlaybackList"
    }

    header: ToolBar {
        Material.background: "#071219"
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "recentBack"
                icon.source: Qt.resolvedUrl("icons/arrow_back.svg")
                Accessible.name: qsTr("Back")
                onClicked: page.close()
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: recents.title
                color: "white"
                font.pixelSize: 20
                font.bold: true
            }
        }
    }

    Label {
        textFormat: Text.PlainText
        objectName: "recentEmpty"
        anchors.centerIn: parent
        visible: recents.count === 0
        text: recents.emptyText
        color: "#8A9BA6"
        font.bold: true
        font.pixelSize: 16
    }

    ListView {
        objectName: "recentList"
        anchors.fill: parent
        anchors.margins: 16
        visible: recents.count > 0
        spacing: 10
        clip: true
        focus: true
        model: recents
        delegate: RecentPlaybackCard {
            required property int index
            required title
            required progress
            required thumbnailBase64
            required thumbnailUrl
            width: ListView.view.width
            continueText: recents.continueText
            onClicked: recents.resume(index)
        }
    }
}
