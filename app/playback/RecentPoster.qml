import QtQuick
import Solvantine.Media

// A recent video's portrait thumbnail, or the placeholder when it has none that can be shown.
ThumbnailImage {
    implicitWidth: 86
    implicitHeight: 112
    radius: 12
}
