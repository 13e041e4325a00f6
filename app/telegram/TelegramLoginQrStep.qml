import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Telegram
import Solvantine.QrCode

ColumnLayout {
    id: step

    required property TelegramLoginController login
    property var texts: ({})
    // Tighter spacing for short windows; the code keeps its size.
    property bool compact: false

    spacing: compact ? 8 : 12

    Text {
        textFormat: Text.PlainText
        objectName: "loginQrIntro"
        Layout.fillWidth: true
        text: step.texts.qrIntro
        color: "#BACBD5"
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }

    Rectangle {
        objectName: "loginQrBox"
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 220 + (step.compact ? 16 : 24)
        implicitHeight: implicitWidth
        radius: 16
        color: "#FFFFFF"

        QrCodeView {
            objectName: "loginQrCode"
            anchors.centerIn: parent
            width: 220
            height: 220
            visible: step.login.qrUrl !== ""
            text: step.login.qrUrl
            quietZone: 1
        }

        BusyIndicator {
            anchors.centerIn: parent
            width: 220
            height: 220
            visible: step.login.qrUrl === ""
            running: visible
        }
    }

    Text {
        textFormat: Text.PlainText
        objectName: "loginQrExpiry"
        Layout.alignment: Qt.AlignHCenter
        text: step.login.qrExpiryText
        color: "#A7BAC5"
        font.pixelSize: 13
    }

    FocusActionButton {
        objectName: "loginNewQrButton"
        Layout.fillWidth: true
        label: step.texts.newQr
        icon.source: Qt.resolvedUrl("icons/refresh.svg")
        pressAction: step.login.busy ? null : () => step.login.startQr()
    }

    FocusActionButton {
        objectName: "loginOpenTelegramButton"
        Layout.fillWidth: true
        visible: step.login.qrUrl.trim() !== ""
        label: step.texts.openTelegram
        icon.source: Qt.resolvedUrl("icons/open_in_new.svg")
        pressAction: step.login.busy ? null : () => step.login.openTelegramLink()
    }
}
