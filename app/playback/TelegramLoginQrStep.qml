import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Playback
import Solvantine.QrCode

ColumnLayout {
    required property TelegramLoginController login
    property var texts: ({})

    spacing: 12

    Text {
        objectName: "loginQrIntro"
        Layout.fillWidth: true
        text: texts.qrIntro
        color: "#BACBD5"
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }

    Rectangle {
        objectName: "loginQrBox"
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 220 + 24
        implicitHeight: 220 + 24
        radius: 16
        color: "#FFFFFF"

        QrCodeView {
            objectName: "loginQrCode"
            anchors.centerIn: parent
            width: 220
            height: 220
            visible: login.qrUrl !== ""
            text: login.qrUrl
            quietZone: 1
        }

        BusyIndicator {
            anchors.centerIn: parent
            width: 220
            height: 220
            visible: login.qrUrl === ""
            running: visible
        }
    }

    Text {
        objectName: "loginQrExpiry"
        Layout.alignment: Qt.AlignHCenter
        text: login.qrExpiryText
        color: "#A7BAC5"
        font.pixelSize: 13
    }

    FocusActionButton {
        objectName: "loginNewQrButton"
        Layout.fillWidth: true
        label: texts.newQr
        icon.source: Qt.resolvedUrl("icons/refresh.svg")
        pressAction: login.busy ? null : () => login.startQr()
    }

    FocusActionButton {
        objectName: "loginOpenTelegramButton"
        Layout.fillWidth: true
        visible: login.qrUrl.trim() !== ""
        label: texts.openTelegram
        icon.source: Qt.resolvedUrl("icons/open_in_new.svg")
        pressAction: login.busy ? null : () => login.openTelegramLink()
    }
}
