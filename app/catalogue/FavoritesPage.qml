import QtQuick
import QtQuick.Controls
import Solvantine.Ui
import Solvantine.Catalogue

// The account's favourite titles, newest first; it follows the favourites while it is open.
Page {
    id: page
    objectName: "favoritesPage"

    readonly property FavoritesGridModel model: favoritesModel
    readonly property posterGridLayout layout: favoritesModel.gridLayout(width)

    title: favoritesModel.title

    FavoritesGridModel {
        id: favoritesModel
        objectName: "favoritesModel"
    }

    Keys.onEscapePressed: bar.close()
    background: Rectangle { color: AppTheme.pageBackground }
    header: CataloguePageBar {
        id: bar
        page: page
        title: favoritesModel.title
    }

    Text {
        textFormat: Text.PlainText
        id: headerText
        objectName: "favoritesHeader"
        x: page.layout.sidePadding
        y: 12
        width: page.width - 2 * page.layout.sidePadding
        text: favoritesModel.headerText
        color: AppTheme.scheme.onSurfaceVariant
        font.pixelSize: 14
        font.weight: 800
        elide: Text.ElideRight
    }

    Item {
        anchors.fill: parent
        anchors.topMargin: headerText.y + headerText.height + 16

        PosterGrid {
            objectName: "favoritesGrid"
            x: page.layout.sidePadding
            height: parent.height
            visible: favoritesModel.count > 0
            titles: favoritesModel.titles
            layout: page.layout
            bottomMargin: 24
        }

        Text {
            textFormat: Text.PlainText
            objectName: "favoritesEmpty"
            anchors.centerIn: parent
            width: parent.width - 2 * page.layout.sidePadding
            visible: favoritesModel.count === 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: favoritesModel.emptyText
            color: AppTheme.scheme.onSurfaceVariant
            font.pixelSize: 14
            font.weight: 800
        }
    }
}
