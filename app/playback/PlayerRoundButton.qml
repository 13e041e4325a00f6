import QtQuick
import QtQuick.Controls
import Solvantine.Ui

// A circular icon button of the player; its label is the tooltip and the accessible name.
AbstractButton {
    id: button

    property string label
    property url iconSource
    property real size: 48
    property bool primary: false
    property color accent: "#43E8BB"

    implicitWidth: size
    implicitHeight: size
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: label
    PlainToolTip { visible: button.hovered && button.label !== ""; text: button.label; delay: 600 }

    background: Rectangle {
        radius: width / 2
        color: button.primary ? button.accent
             : (button.hovered || button.activeFocus) ? Qt.rgba(1, 1, 1, 0.22) : Qt.rgba(0, 0, 0, 0.38)
        border.width: button.activeFocus ? 2 : 0
        border.color: button.primary ? "white" : button.accent
    }
    contentItem: Item {
        TintedIcon {
            anchors.centerIn: parent
            source: button.iconSource
            readonly property int side: button.primary ? 39 : button.size > 48 ? 29 : 21
            width: side
            height: side
            sourceSize.width: side
            sourceSize.height: side
            color: button.primary ? "#04201A" : "white"
        }
    }
}
