import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Shell

// The dead end for a blocked account: the reason, the support chat and signing out. It has no
// way back of its own; after a sign-out the sign-in gate chooses again.
Page {
    id: screen
    objectName: "accountBlockedScreen"

    // The block reason as the account status carries it.
    property string reason
    // The account service that "Logout" signs out of; whoever handles logoutRequested uses it.
    property var accountService: null

    signal logoutRequested()

    AccountBlockedModel {
        id: blocked
        reason: screen.reason
        onLogoutRequested: screen.logoutRequested()
    }

    background: Rectangle { color: "#070B14" }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.height + 48)
        boundsBehavior: Flickable.StopAtBounds

        Rectangle {
            id: card
            objectName: "accountBlockedCard"
            width: Math.min(520, screen.width - 48)
            height: content.implicitHeight + 64
            x: (screen.width - width) / 2
            y: Math.max(24, (screen.height - height) / 2)
            radius: 24
            color: "#101827"
            border.width: 1
            border.color: "#263247"

            ColumnLayout {
                id: content
                anchors.fill: parent
                anchors.margins: 32
                spacing: 0

                Rectangle {
                    objectName: "blockedBadge"
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 88
                    implicitHeight: 88
                    radius: width / 2
                    color: Qt.rgba(1, 0x5D / 255, 0x6C / 255, 0.14)
                    border.width: 1
                    border.color: Qt.rgba(1, 0x5D / 255, 0x6C / 255, 0.38)

                    TintedIcon {
                        objectName: "blockedIcon"
                        anchors.centerIn: parent
                        width: 46
                        height: 46
                        sourceSize.width: 46
                        sourceSize.height: 46
                        source: "icons/block.svg"
                        color: "#FF5D6C"
                    }
                }

                Text {
                    textFormat: Text.PlainText
                    readonly property textStyle textStyle: ViewHelpers.textStyle(text, 26, 900)
                    objectName: "blockedTitle"
                    Layout.fillWidth: true
                    Layout.topMargin: 22
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: blocked.title
                    color: "#FFFFFF"
                    font.pixelSize: textStyle.fontSize
                    font.weight: textStyle.fontWeight
                }

                Text {
                    textFormat: Text.PlainText
                    readonly property textStyle textStyle: ViewHelpers.textStyle(text, 15, 500, 1.45)
                    objectName: "blockedReason"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: blocked.reasonText
                    color: "#A7B4C8"
                    font.pixelSize: textStyle.fontSize
                    font.weight: textStyle.fontWeight
                    lineHeightMode: textStyle.hasLineHeight ? Text.FixedHeight : Text.ProportionalHeight
                    lineHeight: textStyle.hasLineHeight ? textStyle.lineHeightPixels : 1.0
                }

                FocusActionButton {
                    objectName: "contactAdminButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 28
                    label: blocked.contactAdminLabel
                    highlighted: true
                    icon.source: Qt.resolvedUrl("icons/send.svg")
                    pressAction: () => blocked.contactAdmin()
                }

                FocusActionButton {
                    objectName: "logoutButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    label: blocked.logoutLabel
                    icon.source: Qt.resolvedUrl("icons/logout.svg")
                    pressAction: () => blocked.logout()
                }
            }
        }
    }
}
