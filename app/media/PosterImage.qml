import QtQuick
import Solvantine.Media

// Every poster and thumbnail: a base64 poster, else the web poster, covering the box; the
// placeholder shows while nothing is drawn. Pictures appear without fading.
Item {
    id: poster
    objectName: "posterImage"

    property string base64
    property string url
    // Shown while nothing is drawn; its item fills its parent.
    property Component placeholder: null
    property real radius: 0
    // Refuse a base64 picture larger than the memory cache holds (stored thumbnails).
    property bool capBase64: false
    readonly property bool showingImage: picture.ready

    // The placeholder, built only while it shows: a Repeater of at most one, as Qt 6.4's Loader
    // cannot create the components of a file with `pragma ComponentBehavior: Bound`. What it
    // builds is stacked right after it, so under the picture, and fills this item.
    Repeater {
        model: !picture.ready && poster.placeholder !== null ? 1 : 0
        delegate: poster.placeholder
    }

    PosterPicture {
        id: picture
        objectName: "posterPicture"
        anchors.fill: parent
        base64: poster.base64
        url: poster.url
        radius: poster.radius
        capBase64: poster.capBase64
    }
}
