pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Media
import Solvantine.Library
import Solvantine.Catalogue

// A title's details: poster, kind, name, chips, its two actions and, for a film, its servers.
// Everything it says comes from TitleDetailsModel.
Page {
    id: page
    objectName: "titleDetailsPage"

    // The MediaItem the route carries.
    property var record

    title: details.name

    // How much larger the user wants text; 1 is the normal size.
    property real textScale: 1.0
    readonly property alias detailsModel: details
    readonly property detailsHeaderLayout layout: details.headerLayout(width, height, textScale)

    TitleDetailsModel {
        id: details
        objectName: "titleDetailsModel"
        title: page.record
        onEpisodesRequested: {
            const target = episodesPanel.mapToItem(column, 0, 0).y - scroller.height * 0.05
            scrollToEpisodes.to = Math.max(0, Math.min(target, scroller.contentHeight - scroller.height))
            scrollToEpisodes.restart()
        }
    }

    function close() {
        const view = page.StackView.view
        if (view && page.StackView.index > 0) view.pop(view.get(page.StackView.index - 1))
    }

    Keys.onEscapePressed: close()
    background: Rectangle { color: "#071219" }

    header: ToolBar {
        background: Rectangle { color: "#071219" }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            ToolButton {
                id: backButton
                objectName: "titleDetailsBack"
                contentItem: Label { textFormat: Text.PlainText; text: "\u2190"; color: "white"; font.pixelSize: 20; horizontalAlignment: Text.AlignHCenter }
                PlainToolTip { visible: backButton.hovered; text: qsTr("Back") }
                Accessible.name: qsTr("Back")
                onClicked: page.close()
            }
            Text {
                textFormat: Text.PlainText
                objectName: "titleDetailsTopName"
                readonly property textStyle textStyle: ViewHelpers.textStyle(text, 13, 600)
                Layout.fillWidth: true
                text: details.name
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
                font.pixelSize: textStyle.fontSize
                font.weight: textStyle.fontWeight
                lineHeightMode: textStyle.hasLineHeight ? Text.FixedHeight : Text.ProportionalHeight
                lineHeight: textStyle.hasLineHeight ? textStyle.lineHeightPixels : 1.0
            }
            // The live record: a favourite stores what the title is now.
            FavoriteToggleButton { title: details.title }
        }
    }

    Flickable {
        id: scroller
        objectName: "titleDetailsScroller"
        anchors.fill: parent
        contentHeight: column.implicitHeight
        clip: true
        NumberAnimation {
            id: scrollToEpisodes
            target: scroller
            property: "contentY"
            duration: 300
            easing.type: Easing.OutCubic
        }
        // Tab walks on into the episode cards, which are made only near the view.
        FocusReveal {
            flickable: scroller
        }

        ColumnLayout {
            id: column
            width: scroller.width
            spacing: 0

            // Header over the faded poster.
            Item {
                Layout.fillWidth: true
                implicitHeight: headerContent.implicitHeight + headerContent.anchors.topMargin + page.layout.bottomMargin
                clip: true
                PosterImage {
                    anchors.fill: parent
                    base64: details.posterBase64
                    url: details.posterUrl
                    opacity: 0.24
                }
                GradientBox {
                    objectName: "titleDetailsHeaderShade"
                    anchors.fill: parent
                    // Diagonal, from the top right to the bottom left.
                    fromTopRight: true
                    startColor: Qt.rgba(20 / 255, 51 / 255, 50 / 255, 0.4)
                    midColor: Qt.rgba(7 / 255, 18 / 255, 25 / 255, 0.81)
                    midPosition: 0.55
                    endColor: "#071219"
                }
                GridLayout {
                    id: headerContent
                    anchors.top: parent.top
                    anchors.topMargin: page.layout.topMargin
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width - 2 * page.layout.sideMargin, 1240)
                    // Wide: the poster beside info, genres and actions. Narrow: beside the info
                    // (above it with large text), with genres and actions across the whole width.
                    columns: 2
                    columnSpacing: page.layout.largeText ? 0 : page.layout.posterGap
                    rowSpacing: 0

                    Rectangle {
                        id: posterBox
                        objectName: "titleDetailsPoster"
                        Layout.row: 0
                        Layout.column: 0
                        // Wide: the poster spans the info, the genres, the actions and a filler row
                        // that takes the height the poster adds, so the rows keep their gaps.
                        Layout.rowSpan: page.layout.wide ? 4 : 1
                        Layout.columnSpan: page.layout.largeText ? 2 : 1
                        Layout.alignment: Qt.AlignTop | Qt.AlignLeft
                        implicitWidth: page.layout.posterWidth
                        implicitHeight: page.layout.posterWidth * 1.48
                        radius: 18
                        color: "transparent"
                        border.width: 1
                        border.color: Qt.rgba(1, 1, 1, 0.15)
                        SoftShadow {
                            z: -1
                            anchors.fill: parent
                            anchors.margins: -extent
                            anchors.topMargin: -extent + 12
                            anchors.bottomMargin: -extent - 12
                            shapeRadius: 18
                            blur: 24
                            color: Qt.rgba(0, 0, 0, 0.5)
                        }
                        PosterImage {
                            anchors.fill: parent
                            anchors.margins: 1
                            radius: 17
                            base64: details.posterBase64
                            url: details.posterUrl
                        }
                    }

                    ColumnLayout {
                        objectName: "titleDetailsInfo"
                        Layout.row: page.layout.largeText ? 1 : 0
                        Layout.column: page.layout.largeText ? 0 : 1
                        Layout.columnSpan: page.layout.largeText ? 2 : 1
                        Layout.topMargin: page.layout.largeText ? page.layout.posterGap : 0
                        Layout.fillWidth: true
                        // Layouts fill by default: the poster's extra height would open a gap.
                        Layout.fillHeight: false
                        Layout.alignment: Qt.AlignTop
                        spacing: 0
                        Label {
                            textFormat: Text.PlainText
                            objectName: "titleDetailsKind"
                            text: details.kindText
                            color: "#43E8BB"
                            font.pixelSize: 10 * page.textScale
                            font.weight: 800
                            font.letterSpacing: 2.5
                        }
                        Text {
                            textFormat: Text.PlainText
                            objectName: "titleDetailsName"
                            readonly property textStyle textStyle: ViewHelpers.textStyle(text, page.layout.nameFontSize * page.textScale, 700, 1.25)
                            Layout.fillWidth: true
                            Layout.topMargin: 10
                            text: details.name
                            wrapMode: Text.Wrap
                            color: "white"
                            font.pixelSize: textStyle.fontSize
                            font.weight: textStyle.fontWeight
                            font.letterSpacing: -0.7
                            lineHeightMode: Text.FixedHeight
                            lineHeight: textStyle.lineHeightPixels
                        }
                        Flow {
                            Layout.fillWidth: true
                            Layout.topMargin: 14
                            spacing: 7
                            Repeater {
                                model: details.infoChips
                                FocusChip {
                                    required property var modelData
                                    label: modelData.text
                                    selected: modelData.selected
                                }
                            }
                        }
                    }

                    Flow {
                        objectName: "titleDetailsGenres"
                        Layout.row: page.layout.largeText ? 2 : 1
                        Layout.column: page.layout.wide ? 1 : 0
                        Layout.columnSpan: page.layout.wide ? 1 : 2
                        Layout.fillWidth: true
                        Layout.topMargin: page.layout.genresGap
                        spacing: 7
                        Repeater {
                            model: details.genreChips
                            FocusChip {
                                required property string modelData
                                label: modelData
                            }
                        }
                    }

                    GridLayout {
                        id: actions
                        objectName: "titleDetailsActions"
                        Layout.row: page.layout.largeText ? 3 : 2
                        Layout.column: page.layout.wide ? 1 : 0
                        Layout.columnSpan: page.layout.wide ? 1 : 2
                        Layout.fillWidth: true
                        Layout.fillHeight: false
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: page.layout.actionsGap
                        readonly property bool sideBySide: details.actionsSideBySide(width, page.textScale)
                        columns: sideBySide ? 2 : 1
                        columnSpacing: 12
                        rowSpacing: 10
                        FocusActionButton {
                            objectName: "titleDetailsPrimary"
                            readonly property var choice: details.primaryAction
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            highlighted: true
                            label: choice.label
                            subtitle: choice.subtitle
                            iconGlyph: "\u25B6"
                            pressAction: choice.enabled ? () => details.pressPrimary() : null
                        }
                        FocusActionButton {
                            objectName: "titleDetailsSecondary"
                            readonly property var choice: details.secondaryAction
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            label: choice.label
                            subtitle: choice.subtitle
                            iconGlyph: ({ list: "\u2630", done: "\u2713", download: "\u2B07" })[choice.icon] || ""
                            pressAction: choice.enabled ? () => details.pressSecondary() : null
                        }
                    }

                    Item {
                        Layout.row: 3
                        Layout.column: 1
                        Layout.fillHeight: true
                        visible: page.layout.wide
                    }
                }
            }

            // Body.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.maximumWidth: 1240 + 2 * page.layout.sideMargin
                Layout.alignment: Qt.AlignHCenter
                Layout.leftMargin: page.layout.sideMargin
                Layout.rightMargin: page.layout.sideMargin
                Layout.topMargin: 20
                Layout.bottomMargin: 40
                spacing: 0

                DescriptionSection {
                    Layout.fillWidth: true
                    key: "description-" + details.id
                    text: details.description
                    textScale: page.textScale
                }

                EpisodesPanel {
                    id: episodesPanel
                    Layout.fillWidth: true
                    Layout.topMargin: 26
                    visible: details.episodic
                    details: page.detailsModel
                    textScale: page.textScale
                    viewport: scroller
                }

                ColumnLayout {
                    id: sourcesPanel
                    objectName: "titleDetailsSources"
                    visible: !details.episodic
                    Layout.fillWidth: true
                    Layout.topMargin: 26
                    spacing: 14
                    property bool expanded: false

                    AbstractButton {
                        objectName: "titleDetailsSourcesToggle"
                        Layout.fillWidth: true
                        topPadding: 10
                        bottomPadding: 10
                        background: Rectangle { color: "transparent" }
                        onClicked: sourcesPanel.expanded = !sourcesPanel.expanded
                        contentItem: RowLayout {
                            spacing: 12
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label { textFormat: Text.PlainText; text: qsTr("Sources"); color: "white"; font.pixelSize: 16; font.weight: 700 }
                                Label {
                                    textFormat: Text.PlainText
                                    objectName: "titleDetailsSourcesSubtitle"
                                    text: details.sourcesSubtitle
                                    color: "#91A9B5"
                                    font.pixelSize: 12
                                }
                            }
                            // Tells that the panel opens: down while closed, up while open.
                            TintedIcon {
                                objectName: "titleDetailsSourcesChevron"
                                source: "icons/chevron_right.svg"
                                sourceSize.width: 24
                                sourceSize.height: 24
                                rotation: sourcesPanel.expanded ? -90 : 90
                                color: "#43E8BB"
                                Behavior on rotation { NumberAnimation { duration: 180 } }
                            }
                        }
                    }

                    Repeater {
                        model: [
                            { heading: qsTr("Watch"), glyph: "\u25B6", action: 0, empty: details.noWatchSourceText },
                            { heading: qsTr("Download"), glyph: "\u2B07", action: 1, empty: details.noDownloadSourceText }
                        ]
                        ColumnLayout {
                            id: sourceList
                            required property var modelData
                            readonly property var buttons: modelData.action === 0 ? details.watchSourceButtons
                                                                                  : details.downloadSourceButtons
                            visible: sourcesPanel.expanded
                            Layout.fillWidth: true
                            spacing: 12
                            RowLayout {
                                Label { textFormat: Text.PlainText; text: sourceList.modelData.glyph; color: "#43E8BB"; font.pixelSize: 18 }
                                Label { textFormat: Text.PlainText; text: sourceList.modelData.heading; color: "white"; font.pixelSize: 13; font.weight: 700 }
                            }
                            Label {
                                textFormat: Text.PlainText
                                visible: sourceList.buttons.length === 0
                                text: sourceList.modelData.empty
                                color: "#91A9B5"
                                font.pixelSize: 13
                            }
                            Flow {
                                id: sourceFlow
                                Layout.fillWidth: true
                                spacing: 12
                                Repeater {
                                    model: sourceList.buttons
                                    FocusActionButton {
                                        objectName: "sourceButton"
                                        required property var modelData
                                        required property int index
                                        width: sourceFlow.width < 620 ? sourceFlow.width : (sourceFlow.width - 12) / 2
                                        label: modelData.label
                                        subtitle: modelData.subtitle
                                        iconGlyph: sourceList.modelData.glyph
                                        pressAction: () => details.pressSource(sourceList.modelData.action, index)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
