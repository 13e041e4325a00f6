pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Telegram

// "Account Login": one page over TelegramLoginController, with one page per step.
Page {
    id: screen
    objectName: "telegramLoginScreen"

    // Where to go when the navigator cannot pop this page: the sign-in gate.
    property url signInGatePage

    readonly property alias controller: loginController
    readonly property var texts: loginController.texts

    focus: true
    Material.theme: Material.Dark
    Material.accent: "#43E8BB"

    TelegramLoginController {
        id: loginController
        canPop: screen.StackView.index > 0
        onCloseRequested: {
            const view = screen.StackView.view
            if (view && screen.StackView.index > 0)
                view.pop(view.get(screen.StackView.index - 1))
            else if (view && screen.signInGatePage.toString() !== "")
                view.replace(screen, String(screen.signInGatePage))
            else
                loginController.closeRefused()  // nowhere to go: stay usable rather than inert
        }
    }

    Keys.onEscapePressed: (event) => { event.accepted = loginController.leave() }
    Keys.onBackPressed: (event) => { event.accepted = loginController.leave() }

    background: Rectangle {
        gradient: Gradient {
            GradientStop { position: 0; color: "#0B1A24" }
            GradientStop { position: 1; color: "#05090F" }
        }
    }

    header: ToolBar {
        visible: loginController.canPop
        height: visible ? implicitHeight : 0
        Material.background: "transparent"
        Material.elevation: 0

        PlainButton {
            flat: true
            id: backButton
            objectName: "account-login-back"
            text: screen.texts.back
            icon.source: Qt.resolvedUrl("icons/arrow_back.svg")
            display: AbstractButton.TextBesideIcon
            font.capitalization: Font.MixedCase
            focus: loginController.canPop
            onClicked: loginController.leave()
        }
    }

    BusyIndicator {
        objectName: "loginChecking"
        anchors.centerIn: parent
        visible: loginController.checking
        running: visible
    }

    Flickable {
        id: scroller
        objectName: "loginForm"
        // Windows about 720 high: tighter spacing, so the QR step's card fits whole.
        readonly property bool compact: height < 780
        readonly property int cardMargin: compact ? 12 : 24
        anchors.fill: parent
        visible: !loginController.checking
        contentWidth: width
        contentHeight: Math.max(height, card.height + 2 * cardMargin)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Rectangle {
            id: card
            objectName: "loginCard"
            width: Math.min(460, scroller.width - 32)
            height: content.implicitHeight + 2 * content.anchors.margins
            x: (scroller.width - width) / 2
            y: Math.max(scroller.cardMargin, (scroller.height - height) / 2)
            radius: 22
            color: "#0F1C25"
            border.width: 1
            border.color: "#22343F"

            ColumnLayout {
                id: content
                anchors.fill: parent
                anchors.margins: scroller.compact ? 20 : 28
                spacing: 0

                RowLayout {
                    spacing: 14
                    Rectangle {
                        implicitWidth: scroller.compact ? 44 : 52
                        implicitHeight: implicitWidth
                        radius: 16
                        color: "#16372F"
                        border.width: 1
                        border.color: "#2C6756"
                        TintedIcon {
                            anchors.centerIn: parent
                            width: 28
                            height: 28
                            sourceSize.width: 28
                            sourceSize.height: 28
                            source: "icons/key.svg"
                            color: "#43E8BB"
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "loginTitle"
                        Layout.fillWidth: true
                        text: screen.texts.title
                        color: "#FFFFFF"
                        font.pixelSize: 24
                        font.weight: Font.Black
                        wrapMode: Text.Wrap
                    }
                }

                TelegramLoginStepIndicator {
                    objectName: "loginStepIndicator"
                    Layout.fillWidth: true
                    Layout.topMargin: scroller.compact ? 14 : 22
                    current: loginController.stepChip
                    labels: [screen.texts.phoneChip, screen.texts.codeChip, screen.texts.passwordChip]
                }

                // One repeater a step, each with at most one page: the current step's.
                ColumnLayout {
                    id: stepContent
                    objectName: "loginStepContent"
                    Layout.fillWidth: true
                    Layout.topMargin: scroller.compact ? 14 : 22
                    spacing: 0

                    Repeater {
                        model: loginController.step === TelegramLoginController.Phone ? 1 : 0
                        TelegramLoginPhoneStep { Layout.fillWidth: true; login: loginController; texts: screen.texts }
                    }
                    Repeater {
                        model: loginController.step === TelegramLoginController.Code ? 1 : 0
                        TelegramLoginCodeStep { Layout.fillWidth: true; login: loginController; texts: screen.texts }
                    }
                    Repeater {
                        model: loginController.step === TelegramLoginController.Password ? 1 : 0
                        TelegramLoginPasswordStep { Layout.fillWidth: true; login: loginController; texts: screen.texts }
                    }
                    Repeater {
                        model: loginController.step === TelegramLoginController.Qr ? 1 : 0
                        TelegramLoginQrStep { Layout.fillWidth: true; login: loginController; texts: screen.texts; compact: scroller.compact }
                    }
                }

                FocusActionButton {
                    objectName: "loginQrButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 14
                    visible: loginController.step === TelegramLoginController.Phone
                    label: screen.texts.signInWithQr
                    icon.source: Qt.resolvedUrl("icons/qr_code.svg")
                    pressAction: loginController.busy ? null : () => loginController.startQr()
                }

                FocusActionButton {
                    objectName: "loginPrimaryButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 14
                    visible: loginController.step !== TelegramLoginController.Qr
                    highlighted: true
                    label: loginController.primaryLabel
                    icon.source: Qt.resolvedUrl("icons/send.svg")
                    pressAction: loginController.busy ? null : () => loginController.submitStep()
                }

                Text {
                    textFormat: Text.PlainText
                    objectName: "loginFootnote"
                    Layout.fillWidth: true
                    Layout.topMargin: scroller.compact ? 12 : 18
                    text: screen.texts.footnote
                    color: "#7F939E"
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
