pragma ComponentBehavior: Bound
import QtQuick
import Solvantine.Media
import Solvantine.Catalogue

// A title's poster, with the placeholder of its kind when it has none that can be shown.
Item {
    id: mediaPoster
    objectName: "mediaPoster"

    // A MediaItem or a title's map.
    property var title
    property real radius: 0
    readonly property bool showingImage: image.showingImage

    TitleViewModel {
        id: model
        title: mediaPoster.title
    }

    PosterImage {
        id: image
        anchors.fill: parent
        base64: model.posterBase64
        url: model.posterUrl
        radius: mediaPoster.radius
        placeholder: Component {
            PosterPlaceholder {
                anchors.fill: parent
                title: mediaPoster.title
                radius: mediaPoster.radius
            }
        }
    }
}
