import QtQuick

// A tappable surface around one child, which fills it. Only a tile with a tap action takes
// keyboard focus; a click, or Enter or Space while focused, runs the action.
Item {
    id: tile

    default property Item child
    // A function; without one the tile is inert and lets clicks reach the child.
    property var tapAction: null
    property real radius: 0
    property bool autofocus: false
    property color feedbackColor: Qt.rgba(1, 1, 1, 0.12)

    readonly property bool hasTapAction: typeof tapAction === "function"
    // Kept for the TV-mode focus ring, which this application never shows.
    readonly property bool focused: activeFocus

    implicitWidth: child ? child.implicitWidth : 0
    implicitHeight: child ? child.implicitHeight : 0
    activeFocusOnTab: hasTapAction
    focus: autofocus && hasTapAction

    function runTapAction() {
        if (hasTapAction)
            tapAction.call(null)
    }

    function attachChild() {
        if (child) {
            child.parent = tile
            child.anchors.fill = tile
        }
    }

    onChildChanged: attachChild()
    Component.onCompleted: attachChild()

    // Focus given from code is refused as well.
    onActiveFocusChanged: if (activeFocus && !hasTapAction) focus = false
    onHasTapActionChanged: if (!hasTapAction && activeFocus) focus = false

    Keys.onPressed: (event) => {
        if (!tile.hasTapAction || event.isAutoRepeat)
            return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            tile.runTapAction()
        }
    }

    // Under the child, so the child's own controls get their clicks first.
    MouseArea {
        id: mouseArea
        z: -1
        anchors.fill: parent
        enabled: tile.hasTapAction
        hoverEnabled: true
        cursorShape: tile.hasTapAction ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: tile.runTapAction()
    }

    Rectangle {
        z: 1
        anchors.fill: parent
        radius: tile.radius
        color: tile.feedbackColor
        opacity: mouseArea.pressed ? 1 : mouseArea.containsMouse ? 0.5 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }
}
