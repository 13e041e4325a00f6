import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Ui

// A rounded dark pill with an optional spinner or icon before its text.
Rectangle {
    id: pill

    property string text
    property url iconSource
    property bool hasIcon: false
    property bool busy: false
    property int lineLimit: 0

    radius: 18
    color: Qt.rgba(0.02, 0.05, 0.07, 0.86)
    implicitWidth: Math.min(520, row.implicitWidth + 28)
    implicitHeight: row.implicitHeight + 16
    width: implicitWidth
    height: implicitHeight

    RowLayout {
        id: row
        anchors.centerIn: parent
        width: Math.min(implicitWidth, 520 - 28)
        spacing: 10
        BusyIndicator {
            visible: pill.busy
            running: pill.busy
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
        }
        TintedIcon {
            visible: pill.hasIcon
            source: pill.iconSource
            width: 20
            height: 20
            sourceSize.width: 20
            sourceSize.height: 20
            color: "white"
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.maximumWidth: 520 - 90
            text: pill.text
            color: "white"
            font.pixelSize: 14
            wrapMode: Text.Wrap
            maximumLineCount: pill.lineLimit > 0 ? pill.lineLimit : 1000
            elide: Text.ElideRight
        }
    }
}
