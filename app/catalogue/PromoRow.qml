pragma ComponentBehavior: Bound
import QtQuick
import Solvantine.Ui

// The promotional banners of the home in one horizontal list; nothing when there are none.
ListView {
    id: row
    objectName: "promoRow"

    // The shown promos, as the home's model lists them.
    property var promos: []
    property real rowHeight: 86

    signal openRequested(int index)

    visible: count > 0
    implicitHeight: count > 0 ? rowHeight : 0
    orientation: ListView.Horizontal
    spacing: 10
    clip: false
    boundsBehavior: Flickable.StopAtBounds
    model: promos

    FocusReveal {
        flickable: row
        horizontal: true
    }

    delegate: PromoCard {
        required property int index
        required property var modelData
        height: row.rowHeight
        width: 260
        title: modelData.title
        subtitle: modelData.subtitle
        opens: modelData.opens
        openAction: () => row.openRequested(index)
    }
}
