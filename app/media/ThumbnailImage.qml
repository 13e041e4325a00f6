pragma ComponentBehavior: Bound
import QtQuick
import Solvantine.Ui
import Solvantine.Media

// A video's thumbnail from a stored record (recents, downloads, saved videos), through the
// posters' pipeline: a base64 picture the memory cache can hold, else a web URL through the media
// cache proxy and the disk cache; anything else shows the placeholder.
PosterImage {
    id: thumbnail
    objectName: "thumbnailImage"
    capBase64: true
    placeholder: Component {
        ThumbnailPlaceholder {
            anchors.fill: parent
            radius: thumbnail.radius
        }
    }
}
