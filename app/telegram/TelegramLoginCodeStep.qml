import QtQuick
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Telegram

ColumnLayout {
    id: step

    required property TelegramLoginController login
    property var texts: ({})

    spacing: 12

    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: step.texts.codeLabel
        color: "#A7BAC5"
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    TelegramLoginField {
        objectName: "loginCodeField"
        Layout.fillWidth: true
        placeholderText: step.texts.codeLabel
        text: step.login.code
        inputMethodHints: Qt.ImhDigitsOnly
        enabled: !step.login.busy
        onTextEdited: step.login.code = text
        submit: () => step.login.submitStep()
        Component.onCompleted: forceActiveFocus()
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        FocusActionButton {
            objectName: "loginResendButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            leftPadding: 10
            rightPadding: 10
            label: step.texts.resendCode
            icon.source: Qt.resolvedUrl("icons/refresh.svg")
            pressAction: step.login.busy ? null : () => step.login.submitPhone()
        }
        FocusActionButton {
            objectName: "loginChangePhoneButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            leftPadding: 10
            rightPadding: 10
            label: step.texts.changePhone
            pressAction: step.login.busy ? null : () => step.login.changePhoneNumber()
        }
    }
}
