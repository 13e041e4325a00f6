pragma ComponentBehavior: Bound
import QtQuick
import Solvantine.Ui

// A centred row of dots, the current one long and in the primary colour.
Row {
    id: indicator
    objectName: "heroPageIndicator"

    property int count: 0
    property int current: 0
    property color activeColor: AppTheme.primary
    property color inactiveColor: Qt.rgba(AppTheme.scheme.onSurfaceVariant.r, AppTheme.scheme.onSurfaceVariant.g,
                                          AppTheme.scheme.onSurfaceVariant.b, 0.7)

    Repeater {
        model: indicator.count

        Item {
            id: slot
            required property int index
            readonly property bool active: index === indicator.current
            width: dot.width + 6
            height: 7

            Rectangle {
                id: dot
                objectName: "heroDot"
                x: 3
                width: slot.active ? 28 : 7
                height: 7
                radius: 3.5
                color: slot.active ? indicator.activeColor : indicator.inactiveColor
                Behavior on width { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
                Behavior on color { ColorAnimation { duration: 220; easing.type: Easing.OutCubic } }
            }
        }
    }
}
