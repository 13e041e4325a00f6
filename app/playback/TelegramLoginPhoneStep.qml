import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Playback

ColumnLayout {
    required property TelegramLoginController login
    property var texts: ({})

    spacing: 6

    Text {
        Layout.fillWidth: true
        text: texts.phoneLabel
        color: "#A7BAC5"
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    TelegramLoginField {
        objectName: "loginPhoneField"
        Layout.fillWidth: true
        placeholderText: texts.phoneLabel
        text: login.phone
        inputMethodHints: Qt.ImhDialableCharactersOnly
        enabled: !login.busy
        onTextEdited: login.phoneEdited(text)
        submit: () => login.submitStep()
        // The Back button, when there is one, has the focus first.
        Component.onCompleted: if (!login.canPop) forceActiveFocus()
    }

    Text {
        objectName: "loginPhoneHint"
        Layout.topMargin: 6
        text: texts.phoneHint
        color: "#7F939E"
        font.pixelSize: 12
    }
}
