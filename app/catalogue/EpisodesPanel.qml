pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Catalogue

// A series' seasons and the episodes of the shown one, each with all of its sources.
// Everything it says comes from EpisodesPanelModel.
ColumnLayout {
    id: panel
    objectName: "episodesPanel"

    required property TitleDetailsModel details
    property real textScale: 1.0
    // The page's scrolling view: only the cards inside its visible part (and a screen around it) are made.
    property Flickable viewport: null

    spacing: 0

    EpisodesPanelModel {
        id: episodes
        objectName: "episodesPanelModel"
        details: panel.details
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: episodes.heading
            color: "white"
            font.pixelSize: 22 * panel.textScale
            font.weight: 700
            font.letterSpacing: -0.5
        }
        FocusChip {
            objectName: "episodesCount"
            label: episodes.countText
            selected: true
        }
    }

    Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        Layout.topMargin: 7
        text: episodes.hint
        wrapMode: Text.Wrap
        color: "#91A9B5"
        font.pixelSize: 12 * panel.textScale
    }

    Flickable {
        Layout.fillWidth: true
        Layout.topMargin: 14
        implicitHeight: seasonRow.implicitHeight
        contentWidth: seasonRow.implicitWidth
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Row {
            id: seasonRow
            spacing: 8
            Repeater {
                model: episodes.seasonChips
                AbstractButton {
                    id: seasonChip
                    required property var modelData
                    objectName: modelData.key
                    text: modelData.label
                    checked: modelData.selected
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 9
                    bottomPadding: 9
                    focusPolicy: Qt.StrongFocus
                    onClicked: episodes.selectSeason(modelData.season)
                    background: Rectangle {
                        radius: 10
                        color: seasonChip.checked ? "#43E8BB" : "#101D27"
                        border.width: seasonChip.visualFocus ? 2 : 0
                        border.color: "white"
                    }
                    contentItem: Label {
                        textFormat: Text.PlainText
                        text: seasonChip.text
                        color: seasonChip.checked ? "#06251F" : "white"
                        font.pixelSize: 13 * panel.textScale
                        font.weight: 700
                    }
                }
            }
        }
    }

    ListView {
        id: cardList
        objectName: "episodeCards"
        Layout.fillWidth: true
        Layout.topMargin: 14
        implicitHeight: contentHeight
        interactive: false
        spacing: 12
        model: episodes

        // The visible part of the page in this list's own coordinates, and a little more below so that Tab
        // finds the next card; never empty, so the list always measures at least one card. These cards are
        // made at once; those a screen further each way (the cache buffer) are made over the next frames.
        readonly property real shownFrom: {
            const view = panel.viewport;
            if (!view)
                return 0;
            // Read for the binding: the list moves when anything above it changes size.
            void (view.contentHeight + panel.y + cardList.y);
            const top = view.contentY - cardList.mapToItem(view.contentItem, 0, 0).y;
            return Math.max(0, Math.min(top, height - 1));
        }
        readonly property real shownTo: {
            const view = panel.viewport;
            if (!view)
                return height;
            // Read for the binding: the list moves when anything above it changes size.
            void (view.contentHeight + panel.y + cardList.y);
            const bottom = view.contentY + view.height + 120 - cardList.mapToItem(view.contentItem, 0, 0).y;
            return Math.max(shownFrom + 1, Math.min(bottom, height));
        }
        displayMarginBeginning: -shownFrom
        displayMarginEnd: shownTo - height
        cacheBuffer: panel.viewport ? Math.max(0, Math.round(panel.viewport.height)) : 0

        delegate: Rectangle {
            id: card
            required property int index
            required property string number
            required property string label
            required property string tileKey
            required property bool expanded
            required property bool downloaded
            required property var sourceButtons

            objectName: tileKey
            width: cardList.width
            implicitHeight: cardColumn.implicitHeight + 2
            radius: 18
            color: "#101D27"
            border.width: 1
            border.color: "#293E49"

            ColumnLayout {
                id: cardColumn
                x: 1
                y: 1
                width: parent.width - 2
                spacing: 0

                AbstractButton {
                    id: cardHeader
                    objectName: "episodeHeader"
                    Layout.fillWidth: true
                    padding: 14
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: card.label
                    onClicked: episodes.setExpanded(card.index, !card.expanded)
                    background: Item {}
                    contentItem: RowLayout {
                        spacing: 0
                        Rectangle {
                            Layout.alignment: Qt.AlignVCenter
                            implicitWidth: 40
                            implicitHeight: 40
                            radius: 11
                            color: "#17372F"
                            Label {
                                textFormat: Text.PlainText
                                objectName: "episodeNumber"
                                anchors.centerIn: parent
                                text: card.number
                                color: "#43E8BB"
                                font.pixelSize: 13 * panel.textScale
                                font.weight: 800
                            }
                        }
                        Text {
                            textFormat: Text.PlainText
                            readonly property textStyle textStyle: ViewHelpers.textStyle(text, 15 * panel.textScale, 600, 1.5)
                            objectName: "episodeLabel"
                            Layout.fillWidth: true
                            Layout.leftMargin: 13
                            text: card.label
                            wrapMode: Text.Wrap
                            color: "white"
                            font.pixelSize: textStyle.fontSize
                            font.weight: textStyle.fontWeight
                            lineHeightMode: Text.FixedHeight
                            lineHeight: textStyle.lineHeightPixels
                        }
                        FocusChip {
                            objectName: "episodeDownloaded"
                            Layout.leftMargin: 8
                            visible: card.downloaded
                            label: qsTr("Downloaded")
                            selected: true
                        }
                        Label {
                            textFormat: Text.PlainText
                            Layout.leftMargin: 10
                            text: card.expanded ? "\u25B4" : "\u25BE"
                            color: "#91A9B5"
                            font.pixelSize: 18
                        }
                    }
                }

                Label {
                    textFormat: Text.PlainText
                    objectName: "episodeNoSource"
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.bottomMargin: 16
                    visible: card.expanded && card.sourceButtons.length === 0
                    text: episodes.noSourceText
                    wrapMode: Text.Wrap
                    color: "#91A9B5"
                    font.pixelSize: 13 * panel.textScale
                }

                GridLayout {
                    id: sourceGrid
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.bottomMargin: 16
                    visible: card.expanded && card.sourceButtons.length > 0
                    columns: width < 600 ? 1 : 2
                    columnSpacing: 12
                    rowSpacing: 10
                    Repeater {
                        // A closed card makes none: a long season shows many closed cards at once.
                        model: card.expanded ? card.sourceButtons : []
                        FocusActionButton {
                            required property var modelData
                            required property int index
                            objectName: "episodeSource"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            label: modelData.label
                            subtitle: modelData.subtitle
                            highlighted: modelData.highlighted
                            iconGlyph: modelData.icon === "play" ? "\u25B6" : "\u2B07"
                            pressAction: () => episodes.pressSource(card.index, index)
                        }
                    }
                }
            }
        }
    }
}
