import QtQuick
import Solvantine.Catalogue

// "Movies" or "Series": the listing of every title of one kind.
CatalogListingScreen {
    id: categoryPage
    objectName: "categoryPage"

    // "movie" or "series".
    property string mediaType

    category: categoryPage.mediaType
}
