pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Solvantine.Ui

// Three equal chips; the current one stands out (none when `current` is -1).
RowLayout {
    id: indicator

    property int current: -1
    property var labels: []

    spacing: 8

    Repeater {
        model: indicator.labels
        FocusChip {
            required property int index
            required property string modelData
            objectName: "loginStepChip" + index
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: modelData
            selected: index === indicator.current
        }
    }
}
