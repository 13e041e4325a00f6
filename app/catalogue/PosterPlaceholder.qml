import QtQuick
import Solvantine.Ui
import Solvantine.Catalogue

// Stands in for a title's missing poster: a dark diagonal gradient with the series or movie mark.
GradientBox {
    id: placeholder
    objectName: "posterPlaceholder"

    // A MediaItem or a title's map.
    property var title
    readonly property bool series: model.series

    startColor: "#17233A"
    endColor: "#112820"

    TitleViewModel {
        id: model
        title: placeholder.title
    }

    TintedIcon {
        objectName: "posterPlaceholderIcon"
        anchors.centerIn: parent
        width: 42
        height: 42
        sourceSize.width: 42
        sourceSize.height: 42
        source: placeholder.series ? "icons/series.svg" : "icons/movie.svg"
        color: "#33F0B0"
    }
}
