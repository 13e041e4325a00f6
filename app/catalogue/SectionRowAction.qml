import QtQuick
import QtQuick.Templates as T
import Solvantine.Ui

// Opens a row's full listing: a "More" text button when the row holds more than it shows,
// otherwise a round icon button.
T.Button {
    id: control
    objectName: "sectionRowAction"

    property bool more: false
    // "More", or the icon button's tooltip.
    property string label
    property var openAction: null

    readonly property color tint: AppTheme.scheme.primary

    text: label
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: more ? 14 : 0
    rightPadding: more ? 14 : 0
    implicitWidth: more ? implicitContentWidth + leftPadding + rightPadding : 38
    implicitHeight: 38

    onClicked: if (typeof control.openAction === "function") control.openAction.call(null)

    PlainToolTip { visible: !control.more && control.hovered; text: control.label; delay: 500 }

    contentItem: Content {
        more: control.more
        label: control.label
        tint: control.tint
    }

    background: Rectangle {
        radius: control.more ? 12 : width / 2
        color: control.more ? Qt.rgba(control.tint.r, control.tint.g, control.tint.b, control.down ? 0.2 : control.hovered ? 0.1 : 0)
                            : control.tint
        opacity: !control.more && control.down ? 0.85 : 1
    }

    // The label with a chevron, or the arrow alone.
    component Content: Item {
        id: content

        property bool more
        property string label
        property color tint

        implicitWidth: moreContent.implicitWidth
        implicitHeight: 38

        Row {
            id: moreContent
            visible: content.more
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Text {
                textFormat: Text.PlainText
                objectName: "sectionRowActionLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: content.label
                color: content.tint
                font.pixelSize: 14
                font.weight: 900
            }

            TintedIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                sourceSize.width: 18
                sourceSize.height: 18
                source: "icons/chevron_right.svg"
                color: content.tint
            }
        }

        TintedIcon {
            visible: !content.more
            anchors.centerIn: parent
            width: 20
            height: 20
            sourceSize.width: 20
            sourceSize.height: 20
            source: "icons/arrow_forward.svg"
            color: AppTheme.scheme.onPrimary
        }
    }
}
