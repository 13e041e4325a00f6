import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Catalogue

// A paged grid of one section or category: the count and page stepping over a grid of the page's
// posters. Everything it says comes from CatalogListingModel.
Page {
    id: page
    objectName: "catalogListingScreen"

    // The routes::CatalogListing the route carries.
    property var listing
    // A category page instead: "movie" or "series", and its title.
    property string category
    property string categoryTitle
    readonly property CatalogListingModel model: listingModel
    readonly property posterGridLayout layout: listingModel.gridLayout(width)

    title: listingModel.title

    CatalogListingModel {
        id: listingModel
        objectName: "catalogListingModel"
        listing: page.listing
        category: page.category
        categoryTitle: page.categoryTitle
    }

    Keys.onEscapePressed: bar.close()
    background: Rectangle { color: AppTheme.pageBackground }
    header: CataloguePageBar {
        id: bar
        page: page
        title: listingModel.title
    }

    RowLayout {
        id: headerLine
        x: page.layout.sidePadding
        y: 12
        width: page.width - 2 * page.layout.sidePadding
        spacing: 0

        Text {
            textFormat: Text.PlainText
            objectName: "listingHeader"
            Layout.fillWidth: true
            text: listingModel.headerText
            color: AppTheme.scheme.onSurfaceVariant
            font.pixelSize: 14
            font.weight: 700
            elide: Text.ElideRight
        }

        PageStepButton {
            objectName: "previousPage"
            text: listingModel.previousPageText
            iconSource: "icons/chevron_left.svg"
            enabled: listingModel.previousEnabled
            onClicked: listingModel.previousPage()
        }

        Item { implicitWidth: 8 }

        PageStepButton {
            objectName: "nextPage"
            text: listingModel.nextPageText
            iconSource: "icons/chevron_right.svg"
            busy: listingModel.loading
            enabled: listingModel.nextEnabled
            onClicked: listingModel.nextPage()
        }
    }

    Item {
        id: body
        anchors.fill: parent
        anchors.topMargin: headerLine.y + headerLine.height + 16

        BusyIndicator {
            objectName: "listingProgress"
            anchors.centerIn: parent
            visible: listingModel.showProgress
            running: visible
        }

        PosterGrid {
            objectName: "listingGrid"
            x: page.layout.sidePadding
            height: parent.height
            visible: listingModel.itemCount > 0
            titles: listingModel.visibleTitles
            layout: page.layout
            animateEntry: true
            bottomMargin: 24
        }

        Text {
            textFormat: Text.PlainText
            objectName: "listingEmpty"
            anchors.centerIn: parent
            width: parent.width - 2 * page.layout.sidePadding
            visible: listingModel.showEmpty
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: listingModel.emptyText
            color: AppTheme.scheme.onSurfaceVariant
            font.pixelSize: 16
            font.weight: 700
        }
    }
}
