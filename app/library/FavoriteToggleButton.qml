import QtQuick
import QtQuick.Controls
import Solvantine.Ui
import Solvantine.Library

// A title's heart: filled pink while it is a favourite, outlined pale blue otherwise, on a
// translucent dark disc so it reads over any poster.
AbstractButton {
    id: control
    objectName: "favoriteToggleButton"

    // A MediaItem from C++ or the title's JSON map.
    property var title
    readonly property bool favorite: toggleModel.favorite

    FavoriteToggleModel {
        id: toggleModel
        title: control.title
    }

    implicitWidth: 40
    implicitHeight: 40
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: toggleModel.toolTip
    PlainToolTip { visible: control.hovered || control.visualFocus; text: toggleModel.toolTip; delay: 500 }

    onClicked: toggleModel.toggle()

    background: Rectangle {
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.24)

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "#FFFFFF"
            opacity: control.down ? 0.12 : (control.hovered || control.visualFocus) ? 0.08 : 0
        }
    }

    contentItem: Item {
        TintedIcon {
            objectName: "favoriteIcon"
            anchors.centerIn: parent
            width: 24
            height: 24
            sourceSize.width: 24
            sourceSize.height: 24
            source: control.favorite ? "icons/favorite.svg" : "icons/favorite_border.svg"
            color: control.favorite ? "#FF5D8F" : "#EAF2FF"
        }
    }
}
