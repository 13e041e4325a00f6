import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Playback

ColumnLayout {
    required property TelegramLoginController login
    property var texts: ({})

    spacing: 12

    Text {
        Layout.fillWidth: true
        text: texts.codeLabel
        color: "#A7BAC5"
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    TelegramLoginField {
        objectName: "loginCodeField"
        Layout.fillWidth: true
        placeholderText: texts.codeLabel
        text: login.code
        inputMethodHints: Qt.ImhDigitsOnly
        enabled: !login.busy
        onTextEdited: login.code = text
        submit: () => login.submitStep()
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
            label: texts.resendCode
            icon.source: Qt.resolvedUrl("icons/refresh.svg")
            pressAction: login.busy ? null : () => login.submitPhone()
        }
        FocusActionButton {
            objectName: "loginChangePhoneButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            leftPadding: 10
            rightPadding: 10
            label: texts.changePhone
            pressAction: login.busy ? null : () => login.changePhoneNumber()
        }
    }
}
