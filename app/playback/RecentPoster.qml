import QtQuick
import Solvantine.Ui

// A recent video's portrait thumbnail, or the placeholder when it has none or it fails to load.
Rectangle {
    id: poster

    property string source

    width: 86
    height: 112
    radius: 12
    color: "#15242E"
    clip: true

    Image {
        id: picture
        anchors.fill: parent
        source: poster.source
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        visible: status === Image.Ready
    }
    TintedIcon {
        objectName: "recentPosterPlaceholder"
        anchors.centerIn: parent
        visible: picture.status !== Image.Ready
        source: Qt.resolvedUrl("icons/movie.svg")
        width: 32
        height: 32
        sourceSize.width: 32
        sourceSize.height: 32
        color: "#5F7480"
    }
}
