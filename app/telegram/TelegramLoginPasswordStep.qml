import QtQuick
import QtQuick.Layouts
import Solvantine.Telegram

ColumnLayout {
    id: step

    required property TelegramLoginController login
    property var texts: ({})

    spacing: 12

    Text {
        textFormat: Text.PlainText
        objectName: "loginPasswordIntro"
        Layout.fillWidth: true
        text: step.texts.passwordIntro
        color: "#BACBD5"
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }

    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: step.texts.passwordLabel
        color: "#A7BAC5"
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    TelegramLoginField {
        objectName: "loginPasswordField"
        Layout.fillWidth: true
        placeholderText: step.texts.passwordLabel
        text: step.login.password
        echoMode: TextInput.Password
        enabled: !step.login.busy
        onTextEdited: step.login.password = text
        submit: () => step.login.submitStep()
        Component.onCompleted: forceActiveFocus()
    }
}
