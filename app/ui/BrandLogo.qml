import QtQuick
import Solvantine.Ui

// The logo square with a soft glow. When the logo image cannot be loaded, a gradient square with
// a dark play mark stands in for it.
Item {
    id: logo
    objectName: "brandLogo"

    property real size: 68
    property real radius: 22
    // Relative to this file.
    property url source: "assets/images/app_logo.png"
    readonly property bool showingFallback: image.status !== RoundedImage.Ready

    implicitWidth: size
    implicitHeight: size

    SoftShadow {
        anchors.fill: parent
        anchors.margins: -extent
        shapeRadius: logo.radius
        blur: 26
        color: Qt.rgba(0x33 / 255, 0xF0 / 255, 0xB0 / 255, 1 / 3)
    }

    RoundedImage {
        id: image
        objectName: "brandLogoImage"
        anchors.fill: parent
        radius: logo.radius
        source: logo.source
        visible: !logo.showingFallback
    }

    GradientBox {
        objectName: "brandLogoFallback"
        anchors.fill: parent
        visible: logo.showingFallback
        radius: logo.radius
        startColor: "#33F0B0"
        endColor: "#5B8DEF"

        TintedIcon {
            anchors.centerIn: parent
            width: Math.round(logo.size * 0.52)
            height: width
            sourceSize.width: width
            sourceSize.height: height
            source: "icons/play.svg"
            color: "#05100B"
        }
    }
}
