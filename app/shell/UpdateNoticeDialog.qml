pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Shell
import Solvantine.Ui

// The release card: what is new, the status of the last open attempt and the way to the page.
Popup {
    id: dialog

    required property UpdateNoticeModel notice
    // The system text scale; above 1.4 the whole card scrolls as one column.
    property real textScale: 1.0

    readonly property bool compact: card.width < 420
    readonly property bool singleScroll: card.height < 430 || textScale > 1.4
    readonly property int padding28: compact ? 20 : 28

    parent: Overlay.overlay
    modal: true
    focus: true
    padding: 0
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2
    width: Math.min(560, parent.width - 32)
    height: Math.min(760, parent.height - 48, card.implicitHeight)
    closePolicy: (notice.dismissible ? Popup.CloseOnEscape : Popup.NoAutoClose)
                 | (notice.closesOnOutsideTap ? Popup.CloseOnPressOutside : Popup.NoAutoClose)

    onClosed: notice.closed()

    Connections {
        target: dialog.notice
        function onCloseRequested() { dialog.close() }
    }

    background: Item {}

    // The card's deep shadow and its diagonal fill lie under it; the card draws the border.
    SoftShadow {
        objectName: "app-update-shadow"
        anchors.fill: card
        anchors.margins: -extent
        anchors.topMargin: -extent + 18
        anchors.bottomMargin: -extent - 18
        shapeRadius: card.radius
        blur: 36
        color: Qt.rgba(0, 0, 0, 0.55)
    }
    GradientBox {
        anchors.fill: card
        radius: card.radius
        startColor: "#132D2C"
        midColor: "#101D28"
        midPosition: 0.42
        endColor: "#0A131D"
    }

    Rectangle {
        id: card
        objectName: "app-update-card"
        anchors.fill: parent
        implicitHeight: upper.implicitHeight + lower.implicitHeight + 2 * dialog.padding28 + 16
        radius: 30
        border.color: Qt.rgba(0x43 / 255, 0xE8 / 255, 0xBB / 255, 0.24)
        border.width: 1
        clip: true
        color: "transparent"

        Flickable {
            id: scroller
            anchors.fill: parent
            anchors.margins: dialog.padding28
            contentWidth: width
            contentHeight: dialog.singleScroll ? column.implicitHeight : height
            clip: true
            interactive: dialog.singleScroll

            ColumnLayout {
                id: column
                width: scroller.width
                height: dialog.singleScroll ? implicitHeight : scroller.height
                spacing: 16

                Flickable {
                    id: upperScroll
                    Layout.fillWidth: true
                    Layout.fillHeight: !dialog.singleScroll
                    Layout.preferredHeight: upper.implicitHeight
                    contentHeight: upper.implicitHeight
                    interactive: !dialog.singleScroll && contentHeight > height
                    clip: true

                    ColumnLayout {
                        id: upper
                        width: upperScroll.width
                        spacing: 14

                        RowLayout {
                            spacing: 10
                            Text {
                                textFormat: Text.PlainText
                                text: "SOLVANTINE"
                                color: "#43E8BB"
                                font.pixelSize: 12
                                font.weight: Font.Bold
                                font.letterSpacing: 3
                            }
                            Rectangle {
                                radius: height / 2
                                color: Qt.rgba(0x43 / 255, 0xE8 / 255, 0xBB / 255, 0.12)
                                implicitWidth: badge.implicitWidth + 20
                                implicitHeight: badge.implicitHeight + 8
                                Text {
                                    textFormat: Text.PlainText
                                    id: badge
                                    anchors.centerIn: parent
                                    text: (dialog.notice.required ? "\u26A0 " : "\u2726 ") + dialog.notice.badgeText
                                    color: "#43E8BB"
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                }
                            }
                        }

                        RowLayout {
                            spacing: 14
                            Rectangle {
                                implicitWidth: dialog.compact ? 56 : 68
                                implicitHeight: implicitWidth
                                radius: 18
                                gradient: Gradient {
                                    GradientStop { position: 0.0; color: "#53F3C6" }
                                    GradientStop { position: 1.0; color: "#19A98F" }
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    text: "\u2B07"
                                    color: "#06372E"
                                    font.pixelSize: parent.width / 2
                                }
                            }
                            Text {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: "Update available"
                                color: "white"
                                font.pixelSize: dialog.compact ? 25 : 30
                                font.weight: Font.Bold
                                wrapMode: Text.Wrap
                            }
                        }

                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: dialog.notice.subtitle
                            color: "#B8CBC6"
                            font.pixelSize: 15
                            wrapMode: Text.Wrap
                        }

                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            Repeater {
                                model: [
                                    { label: "Version ", value: dialog.notice.version, highlighted: true },
                                    { label: "Build ", value: dialog.notice.buildNumber, highlighted: false }
                                ]
                                Rectangle {
                                    id: pill
                                    required property var modelData
                                    radius: height / 2
                                    color: Qt.rgba(1, 1, 1, 0.06)
                                    border.color: Qt.rgba(1, 1, 1, 0.12)
                                    implicitWidth: pillText.implicitWidth + 24
                                    implicitHeight: pillText.implicitHeight + 12
                                    // The version comes from the settings document: two plain texts, no markup.
                                    Row {
                                        id: pillText
                                        anchors.centerIn: parent
                                        Text {
                                            textFormat: Text.PlainText
                                            text: pill.modelData.label
                                            color: "#DDE8E5"
                                            font.pixelSize: 13
                                        }
                                        Text {
                                            textFormat: Text.PlainText
                                            text: pill.modelData.value
                                            color: pill.modelData.highlighted ? "#43E8BB" : "#DDE8E5"
                                            font.pixelSize: 13
                                            font.bold: pill.modelData.highlighted
                                        }
                                    }
                                }
                            }
                        }

                        Text {
                            textFormat: Text.PlainText
                            visible: dialog.notice.notes.length > 0
                            text: "WHAT\u2019S NEW"
                            color: "#7FA39B"
                            font.pixelSize: 11
                            font.weight: Font.Bold
                            font.letterSpacing: 1.5
                        }
                        Text {
                            textFormat: Text.PlainText
                            readonly property textStyle textStyle: ViewHelpers.textStyle(text, 14, 400)
                            objectName: "app-update-notes"
                            Layout.fillWidth: true
                            visible: dialog.notice.notes.length > 0
                            text: dialog.notice.notes
                            color: "#DDE8E5"
                            wrapMode: Text.Wrap
                            font.pixelSize: textStyle.fontSize
                            font.weight: textStyle.fontWeight
                            lineHeightMode: textStyle.hasLineHeight ? Text.FixedHeight : Text.ProportionalHeight
                            lineHeight: textStyle.hasLineHeight ? textStyle.lineHeightPixels : 1.0
                        }
                    }
                }

                ColumnLayout {
                    id: lower
                    Layout.fillWidth: true
                    spacing: 12

                    Rectangle {
                        objectName: "app-update-status"
                        Layout.fillWidth: true
                        implicitHeight: statusRow.implicitHeight + 28
                        radius: 18
                        color: dialog.notice.failed ? Qt.rgba(0xB3 / 255, 0x82 / 255, 0x44 / 255, 0.12)
                                                    : Qt.rgba(1, 1, 1, 0.04)
                        border.color: dialog.notice.failed ? "#E9B971" : Qt.rgba(1, 1, 1, 0.10)

                        RowLayout {
                            id: statusRow
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 12
                            Text {
                                textFormat: Text.PlainText
                                Layout.alignment: Qt.AlignTop
                                text: dialog.notice.failed ? "\u26A0" : "\u2714"
                                color: dialog.notice.failed ? "#E9B971" : "#43E8BB"
                                font.pixelSize: 20
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 4
                                Text {
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    text: dialog.notice.statusTitle
                                    color: "white"
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                    wrapMode: Text.Wrap
                                }
                                Flickable {
                                    id: messageScroll
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: Math.min(110, message.implicitHeight)
                                    contentHeight: message.implicitHeight
                                    interactive: contentHeight > height
                                    clip: true
                                    Text {
                                        textFormat: Text.PlainText
                                        id: message
                                        objectName: "app-update-message"
                                        width: messageScroll.width
                                        text: dialog.notice.statusMessage
                                        color: "#B8CBC6"
                                        font.pixelSize: 13
                                        wrapMode: Text.Wrap
                                    }
                                }
                            }
                        }
                    }

                    Button {
                        id: primary
                        objectName: "app-update-open"
                        Layout.fillWidth: true
                        implicitHeight: 54
                        enabled: dialog.notice.primaryEnabled
                        onClicked: dialog.notice.open()
                        background: Rectangle {
                            radius: 18
                            color: primary.enabled ? "#43E8BB" : "#24564D"
                        }
                        contentItem: Text {
                            textFormat: Text.PlainText
                            text: "Open update page"
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: primary.enabled ? "#06372E" : "#B0D2C8"
                            font.pixelSize: 16
                            font.weight: Font.Bold
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        visible: dialog.notice.showLater || dialog.notice.showClose
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        TextLinkButton {
                            objectName: "app-update-open-again"
                            visible: dialog.notice.showClose
                            label: "Open update page"
                            fontSize: 12
                            onClicked: dialog.notice.openDirectly()
                        }
                        TextLinkButton {
                            objectName: dialog.notice.showClose ? "app-update-close" : "app-update-later"
                            enabled: dialog.notice.showClose || dialog.notice.primaryEnabled
                            label: dialog.notice.showClose ? "Close" : "Later"
                            onClicked: dialog.close()
                        }
                    }
                }
            }
        }
    }

    component TextLinkButton: Button {
        id: textButton
        required property string label
        property int fontSize: 14
        flat: true
        contentItem: Text {
            textFormat: Text.PlainText
            text: textButton.label
            color: textButton.enabled ? "#43E8BB" : "#5E7F78"
            font.pixelSize: textButton.fontSize
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Item {}
    }
}
