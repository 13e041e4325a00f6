pragma ComponentBehavior: Bound
import QtQuick
import Solvantine.Ui
import Solvantine.Shell

// The floating bottom bar of the home shell: five items of equal width, "Home" selected.
Item {
    id: bar
    objectName: "homeNavigationBar"

    signal menuRequested()

    HomeNavigationModel {
        id: navigation
        onMenuRequested: bar.menuRequested()
    }

    implicitHeight: 74

    SoftShadow {
        anchors.fill: parent
        anchors.leftMargin: -extent
        anchors.rightMargin: -extent
        anchors.topMargin: -extent + 6
        anchors.bottomMargin: -extent - 6
        shapeRadius: 24
        blur: 22
        color: Qt.rgba(0, 0, 0, AppTheme.dark ? 0.42 : 0.14)
    }

    Rectangle {
        anchors.fill: parent
        radius: 24
        color: Qt.rgba(AppTheme.scheme.surface.r, AppTheme.scheme.surface.g, AppTheme.scheme.surface.b, 0.96)
        border.width: 1
        border.color: AppTheme.scheme.outlineVariant
    }

    Row {
        id: items
        anchors.fill: parent
        anchors.margins: 7

        Repeater {
            model: navigation.items

            FocusableTile {
                id: item
                required property int index
                required property var modelData
                readonly property bool selected: modelData.selected
                readonly property color tint: selected ? AppTheme.scheme.primary : AppTheme.scheme.onSurfaceVariant

                objectName: "homeNavItem-" + modelData.label
                width: items.width / 5
                height: items.height
                radius: 18
                tapAction: () => navigation.activate(item.index)

                Item {
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 2
                        radius: 18
                        color: item.selected
                               ? Qt.rgba(AppTheme.scheme.primary.r, AppTheme.scheme.primary.g, AppTheme.scheme.primary.b, 0.14)
                               : "transparent"
                        Behavior on color { ColorAnimation { duration: 180 } }
                    }

                    Column {
                        anchors.centerIn: parent
                        spacing: 4

                        TintedIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 22
                            height: 22
                            sourceSize.width: 22
                            sourceSize.height: 22
                            source: item.modelData.icon
                            color: item.tint
                        }

                        Text {
                            textFormat: Text.PlainText
                            objectName: "homeNavLabel"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: item.modelData.label
                            color: item.tint
                            font.pixelSize: 10
                            font.weight: item.selected ? 900 : 700
                        }
                    }
                }
            }
        }
    }
}
