import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Solvantine.Ui

// A tonal round icon button of the listing's header; a small progress ring in place of the icon
// while busy.
T.Button {
    id: button

    property string iconSource
    property bool busy: false

    readonly property color foreground: enabled ? AppTheme.scheme.onSecondaryContainer
                                                : Qt.rgba(AppTheme.scheme.onSurface.r, AppTheme.scheme.onSurface.g,
                                                          AppTheme.scheme.onSurface.b, 0.38)

    implicitWidth: 40
    implicitHeight: 40
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    PlainToolTip { visible: button.hovered; text: button.text }

    background: Rectangle {
        radius: 20
        color: button.enabled ? AppTheme.scheme.secondaryContainer
                              : Qt.rgba(AppTheme.scheme.onSurface.r, AppTheme.scheme.onSurface.g,
                                        AppTheme.scheme.onSurface.b, 0.12)
        border.width: button.visualFocus ? 2 : 0
        border.color: AppTheme.scheme.primary
    }

    contentItem: Item {
        TintedIcon {
            anchors.centerIn: parent
            visible: !button.busy
            source: button.iconSource
            sourceSize.width: 24
            sourceSize.height: 24
            color: button.foreground
        }

        BusyIndicator {
            objectName: "pageStepBusy"
            anchors.centerIn: parent
            visible: button.busy
            running: button.busy
            width: 18
            height: 18
            padding: 0
        }
    }
}
