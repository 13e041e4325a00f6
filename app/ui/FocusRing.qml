import QtQuick

// Shows its child as it is; the ring is drawn only in TV mode, which is never active here.
Item {
    id: ring

    default property Item child
    property bool focused
    property real radius: 0

    implicitWidth: child ? child.implicitWidth : 0
    implicitHeight: child ? child.implicitHeight : 0

    function attachChild() {
        if (child) {
            child.parent = ring
            child.anchors.fill = ring
        }
    }

    onChildChanged: attachChild()
    Component.onCompleted: attachChild()
}
