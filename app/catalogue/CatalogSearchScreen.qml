import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Catalogue

// Finding titles by name: the field, the results heading and count, and a grid that keeps
// loading as the user nears its end. Everything it says comes from CatalogSearchModel.
Page {
    id: page
    objectName: "catalogSearchScreen"

    // The routes::CatalogSearch the route carries.
    property var search
    readonly property CatalogSearchModel model: searchModel
    readonly property posterGridLayout layout: searchModel.gridLayout(width)
    readonly property real usableWidth: width - 2 * layout.sidePadding

    title: searchModel.title

    CatalogSearchModel {
        id: searchModel
        objectName: "catalogSearchModel"
        search: page.search
        scrollAttached: true
        extentBelow: Math.max(0, grid.originY + grid.contentHeight + grid.bottomMargin - grid.contentY - grid.height)
    }

    // A merged page is checked against the layout it produced.
    Connections {
        target: page.Window.window
        function onFrameSwapped() { searchModel.frameShown() }
    }

    Keys.onPressed: (event) => {
        if (searchModel.closesPage(event.key, event.modifiers)) {
            event.accepted = true
            bar.close()
        }
    }
    background: Rectangle { color: AppTheme.pageBackground }
    header: CataloguePageBar {
        id: bar
        page: page
        title: searchModel.title
    }

    PosterGrid {
        id: grid
        objectName: "catalog-search-results"
        x: page.layout.sidePadding
        height: parent.height
        titles: searchModel.gridTitles
        layout: page.layout
        cardNamePrefix: "search-result-"
        // The field, heading and error sit in the top margin and the empty state and progress in
        // the bottom one, so they scroll with the results (Qt 6.4 cannot create header components
        // of files with `pragma ComponentBehavior: Bound`, which the grid's delegates need).
        topMargin: controls.height
        bottomMargin: trailer.height

        // The margin the view last rested under at its top.
        property real restedMargin: 0

        // The controls grow as the query changes: a view resting at its top stays there.
        onTopMarginChanged: {
            if (contentY <= -restedMargin + 0.5)
                contentY = -topMargin
            restedMargin = topMargin
        }
        // The field gives up the keyboard focus when the results are dragged.
        onMovementStarted: grid.forceActiveFocus()

        Column {
            id: controls
            parent: grid.contentItem
            y: -grid.topMargin
            width: page.usableWidth
            topPadding: 12
            spacing: 0

            TextField {
                id: field
                objectName: "catalog-search-field"
                width: parent.width
                focus: true
                placeholderText: searchModel.hintText
                inputMethodHints: Qt.ImhNoPredictiveText
                leftPadding: 48
                rightPadding: text.length > 0 ? 48 : 16
                color: AppTheme.scheme.onSurface
                placeholderTextColor: AppTheme.scheme.onSurfaceVariant
                Component.onCompleted: field.forceActiveFocus()
                onTextChanged: searchModel.onSearchQueryChanged(field.text)
                onAccepted: {
                    searchModel.onSearchQueryChanged(field.text, true)
                    field.focus = false
                }
                background: Rectangle {
                    implicitHeight: 52
                    radius: 18
                    color: "transparent"
                    border.width: field.activeFocus ? 2 : 1
                    border.color: field.activeFocus ? AppTheme.scheme.primary : AppTheme.scheme.outline
                }

                TintedIcon {
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    source: "qrc:/qt/qml/Solvantine/Ui/icons/search.svg"
                    sourceSize.width: 22
                    sourceSize.height: 22
                    color: AppTheme.scheme.onSurfaceVariant
                }

                ToolButton {
                    id: clearButton
                    objectName: "catalog-search-clear"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    visible: field.text.length > 0
                    Accessible.name: searchModel.clearText
                    PlainToolTip { visible: clearButton.hovered; text: searchModel.clearText }
                    onClicked: field.clear()
                    contentItem: TintedIcon {
                        source: "icons/close.svg"
                        sourceSize.width: 20
                        sourceSize.height: 20
                        color: AppTheme.scheme.onSurfaceVariant
                    }
                }
            }

            Item { width: 1; height: 16 }

            RowLayout {
                width: parent.width
                visible: searchModel.query.length > 0

                Text {
                    textFormat: Text.PlainText
                    objectName: "searchResultsHeading"
                    Layout.fillWidth: true
                    text: searchModel.resultsHeading
                    color: AppTheme.scheme.onSurface
                    font.pixelSize: 22
                    font.weight: 800
                    elide: Text.ElideRight
                }

                Text {
                    textFormat: Text.PlainText
                    objectName: "searchResultsCount"
                    text: searchModel.countText
                    color: AppTheme.scheme.onSurfaceVariant
                    font.pixelSize: 14
                }
            }

            PlainButton {
                objectName: "searchRetry"
                visible: searchModel.errorText.length > 0
                flat: true
                font.capitalization: Font.MixedCase
                text: searchModel.errorText
                onClicked: searchModel.retry()
            }

            Item { width: 1; height: searchModel.showResults ? 16 : 0 }
        }

        Column {
            id: trailer
            parent: grid.contentItem
            y: grid.contentHeight
            width: page.usableWidth

            Column {
                objectName: "searchEmpty"
                visible: !searchModel.showResults
                width: parent.width
                topPadding: 32
                bottomPadding: 34

                TintedIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: searchModel.query.length > 0 ? "icons/search_off.svg"
                                                         : "qrc:/qt/qml/Solvantine/Ui/icons/search.svg"
                    sourceSize.width: 42
                    sourceSize.height: 42
                    color: AppTheme.scheme.onSurfaceVariant
                }

                Item { width: 1; height: 12 }

                Text {
                    textFormat: Text.PlainText
                    objectName: "searchEmptyHeading"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: searchModel.emptyHeading
                    color: AppTheme.scheme.onSurface
                    font.pixelSize: 18
                    font.weight: 700
                }

                Item { width: 1; height: 6; visible: searchModel.emptyHint.length > 0 }

                Text {
                    textFormat: Text.PlainText
                    objectName: "searchEmptyHint"
                    width: parent.width
                    visible: searchModel.emptyHint.length > 0
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: searchModel.emptyHint
                    color: AppTheme.scheme.onSurfaceVariant
                    font.pixelSize: 14
                }
            }

            Item { width: 1; height: searchModel.showResults ? 18 : 0 }

            BusyIndicator {
                objectName: "searchProgress"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: searchModel.loading
                running: visible
                topPadding: 24
                bottomPadding: 24
            }
        }
    }
}
