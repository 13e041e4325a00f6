import QtQuick

// Stands in for a saved, downloading or recent video's missing thumbnail.
Rectangle {
    objectName: "thumbnailPlaceholder"
    color: "#15242E"

    TintedIcon {
        anchors.centerIn: parent
        width: 28
        height: 28
        sourceSize.width: 28
        sourceSize.height: 28
        source: "icons/movie.svg"
        color: "#6F8591"
    }
}
