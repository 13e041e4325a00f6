import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Playback

ColumnLayout {
    required property TelegramLoginController login
    property var texts: ({})

    spacing: 12

    Text {
        objectName: "loginPasswordIntro"
        Layout.fillWidth: true
        text: texts.passwordIntro
        color: "#BACBD5"
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }

    Text {
        Layout.fillWidth: true
        text: texts.passwordLabel
        color: "#A7BAC5"
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    TelegramLoginField {
        objectName: "loginPasswordField"
        Layout.fillWidth: true
        placeholderText: texts.passwordLabel
        text: login.password
        echoMode: TextInput.Password
        enabled: !login.busy
        onTextEdited: login.password = text
        submit: () => login.submitStep()
        Component.onCompleted: forceActiveFocus()
    }
}
