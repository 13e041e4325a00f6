import QtQuick

// Shows its child as it is; keys go to keyHandler only in TV mode, which is never active here.
Item {
    id: scope

    default property Item child
    property var keyHandler: null

    implicitWidth: child ? child.implicitWidth : 0
    implicitHeight: child ? child.implicitHeight : 0

    function attachChild() {
        if (child) {
            child.parent = scope
            child.anchors.fill = scope
        }
    }

    onChildChanged: attachChild()
    Component.onCompleted: attachChild()
}
