import QtQuick
import Solvantine.Catalogue

// Every poster and thumbnail: a base64 poster, else the web poster, covering the box; the
// placeholder shows while nothing is drawn. Pictures appear without fading.
Item {
    id: poster
    objectName: "posterImage"

    property string base64
    property string url
    property Component placeholder: null
    property real radius: 0
    readonly property bool showingImage: picture.ready

    Loader {
        objectName: "posterPlaceholderLoader"
        anchors.fill: parent
        active: !picture.ready && poster.placeholder !== null
        sourceComponent: poster.placeholder
    }

    PosterPicture {
        id: picture
        objectName: "posterPicture"
        anchors.fill: parent
        base64: poster.base64
        url: poster.url
        radius: poster.radius
    }
}
