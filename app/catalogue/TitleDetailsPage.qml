pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Ui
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

    readonly property bool compact: height < 500
    readonly property bool wide: width >= 720 || width > 1.4 * height
    readonly property real sideMargin: width >= 1000 ? 36 : 20

    TitleDetailsModel {
        id: details
        objectName: "titleDetailsModel"
        title: page.record
        onEpisodesRequested: scroller.contentY = Math.max(0, episodesAnchor.y - scroller.height * 0.05)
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
                objectName: "titleDetailsBack"
                contentItem: Label { text: "\u2190"; color: "white"; font.pixelSize: 20; horizontalAlignment: Text.AlignHCenter }
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Back")
                Accessible.name: qsTr("Back")
                onClicked: page.close()
            }
            Label {
                objectName: "titleDetailsTopName"
                Layout.fillWidth: true
                text: details.name
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
                font.pixelSize: 13
                font.weight: 600
            }
            FavoriteToggleButton { title: page.record }
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight
        clip: true
        Behavior on contentY { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }

        ColumnLayout {
            id: column
            width: scroller.width
            spacing: 0

            // Header over the faded poster.
            Item {
                Layout.fillWidth: true
                implicitHeight: headerContent.implicitHeight + headerContent.anchors.topMargin + (page.compact ? 20 : 30)
                clip: true
                PosterImage {
                    anchors.fill: parent
                    base64: details.posterBase64
                    url: details.posterUrl
                    opacity: 0.24
                }
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#071219" }
                        GradientStop { position: 0.45; color: Qt.rgba(7 / 255, 18 / 255, 25 / 255, 0.81) }
                        GradientStop { position: 1; color: Qt.rgba(20 / 255, 51 / 255, 50 / 255, 0.4) }
                    }
                }
                GridLayout {
                    id: headerContent
                    anchors.top: parent.top
                    anchors.topMargin: page.compact ? 12 : 22
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width - 2 * page.sideMargin, 1240)
                    columns: page.wide ? 2 : 1
                    columnSpacing: page.compact ? 22 : 36
                    rowSpacing: 18

                    Rectangle {
                        id: posterBox
                        objectName: "titleDetailsPoster"
                        Layout.alignment: Qt.AlignTop
                        readonly property real w: page.wide ? (page.compact ? 112 : (page.width >= 1200 ? 224 : 180)) : 112
                        implicitWidth: w
                        implicitHeight: w * 1.48
                        radius: 18
                        color: "transparent"
                        border.width: 1
                        border.color: Qt.rgba(1, 1, 1, 0.15)
                        PosterImage {
                            anchors.fill: parent
                            anchors.margins: 1
                            radius: 17
                            base64: details.posterBase64
                            url: details.posterUrl
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 0
                        Label {
                            objectName: "titleDetailsKind"
                            text: details.kindText
                            color: "#43E8BB"
                            font.pixelSize: 10
                            font.weight: 800
                            font.letterSpacing: 2.5
                        }
                        Label {
                            objectName: "titleDetailsName"
                            Layout.fillWidth: true
                            Layout.topMargin: 10
                            text: details.name
                            wrapMode: Text.Wrap
                            color: "white"
                            font.weight: 700
                            font.letterSpacing: -0.7
                            lineHeight: 1.25
                            font.pixelSize: page.wide ? (page.compact ? 27 : 42) : 25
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
                        Flow {
                            objectName: "titleDetailsGenres"
                            Layout.fillWidth: true
                            Layout.topMargin: 12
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
                            Layout.fillWidth: true
                            Layout.topMargin: page.compact ? 16 : 24
                            readonly property bool sideBySide: width >= 340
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
                    }
                }
            }

            // Body.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.maximumWidth: 1240 + 2 * page.sideMargin
                Layout.alignment: Qt.AlignHCenter
                Layout.leftMargin: page.sideMargin
                Layout.rightMargin: page.sideMargin
                Layout.topMargin: 20
                Layout.bottomMargin: 40
                spacing: 0

                Label {
                    text: qsTr("About")
                    color: "white"
                    font.pixelSize: 20
                    font.weight: 700
                    font.letterSpacing: -0.4
                }
                Label {
                    objectName: "titleDetailsDescription"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    text: details.descriptionText
                    wrapMode: Text.Wrap
                    color: "#B7C8D2"
                    font.pixelSize: 14
                    lineHeight: 1.8
                }

                Item {
                    id: episodesAnchor
                    objectName: "episodesAnchor"
                    Layout.topMargin: 26
                    visible: details.episodic
                    implicitHeight: 1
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
                        contentItem: ColumnLayout {
                            spacing: 2
                            Label { text: qsTr("Sources"); color: "white"; font.pixelSize: 16; font.weight: 700 }
                            Label {
                                objectName: "titleDetailsSourcesSubtitle"
                                text: details.sourcesSubtitle
                                color: "#91A9B5"
                                font.pixelSize: 12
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
                                Label { text: sourceList.modelData.glyph; color: "#43E8BB"; font.pixelSize: 18 }
                                Label { text: sourceList.modelData.heading; color: "white"; font.pixelSize: 13; font.weight: 700 }
                            }
                            Label {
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
