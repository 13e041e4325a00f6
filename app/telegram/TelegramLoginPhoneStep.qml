import QtQuick
import QtQuick.Layouts
import Solvantine.Telegram

ColumnLayout {
    id: step

    required property TelegramLoginController login
    property var texts: ({})

    spacing: 6

    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: step.texts.phoneLabel
        color: "#A7BAC5"
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    TelegramLoginField {
        objectName: "loginPhoneField"
        Layout.fillWidth: true
        placeholderText: step.texts.phoneLabel
        text: step.login.phone
        inputMethodHints: Qt.ImhDialableCharactersOnly
        enabled: !step.login.busy
        onTextEdited: step.login.phoneEdited(text)
        submit: () => step.login.submitStep()
        // The Back button, when there is one, has the focus first.
        Component.onCompleted: if (!step.login.canPop) forceActiveFocus()
    }

    Text {
        textFormat: Text.PlainText
        objectName: "loginPhoneHint"
        Layout.topMargin: 6
        text: step.texts.phoneHint
        color: "#7F939E"
        font.pixelSize: 12
    }
}
