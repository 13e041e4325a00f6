import QtQuick
import QtQuick.Controls
import Solvantine.Ui

// Shows the current notice near the bottom of the window it fills; passes every click through.
Item {
    id: host
    objectName: "noticeHost"

    Rectangle {
        id: bubble
        objectName: "notice"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(host.width - 32, label.implicitWidth + 32)
        height: label.implicitHeight + 28
        radius: 8
        color: Notices.success ? "#1E8E5A" : AppTheme.scheme.inverseSurface
        opacity: Notices.shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Label {
            textFormat: Text.PlainText
            id: label
            objectName: "noticeText"
            anchors.centerIn: parent
            width: bubble.width - 32
            text: Notices.text
            color: Notices.success ? "#FFFFFF" : AppTheme.scheme.onInverseSurface
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
    }
}
