import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A text field of the login card; Enter runs `submit`.
TextField {
    id: field

    property var submit: null

    color: "#FFFFFF"
    font.pixelSize: 16
    onAccepted: if (typeof submit === "function") submit.call(null)
}
