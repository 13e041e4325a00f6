pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Media
import Solvantine.Downloads

// The "Downloads" page: downloads in progress, then the saved videos. Everything it says comes
// from DownloadsScreenModel.
Page {
    id: page
    objectName: "downloadsPage"

    // The routes::Downloads value the route carries.
    property var request

    // The theme's colours; texts keep at least 4.5:1 against what they stand on.
    readonly property color accentGreen: AppTheme.scheme.primary
    // The accent as text on the cards: the light theme's green is darkened to read on them.
    readonly property color accentText: AppTheme.dark ? AppTheme.scheme.primary : Qt.darker(AppTheme.scheme.primary, 1.3)
    readonly property color inkOnAccent: AppTheme.dark ? AppTheme.scheme.onPrimary : "white"
    readonly property color foreground: AppTheme.scheme.onSurface
    readonly property color muted: AppTheme.scheme.onSurfaceVariant
    readonly property color cardColor: AppTheme.scheme.surfaceContainer

    title: screen.title
    Material.accent: page.accentGreen
    background: Rectangle { color: AppTheme.pageBackground }

    DownloadsScreenModel {
        id: screen
        objectName: "downloadsScreenModel"
        request: page.request
    }

    // The page's buttons: filled, tonal or text-only, as the theme's fill and ink say.
    component PageButton: PlainButton {
        id: pageButton
        property color fill: "transparent"
        property color ink: AppTheme.scheme.onSurface
        topInset: 0
        bottomInset: 0
        leftPadding: 18
        rightPadding: 18
        implicitHeight: 40
        labelColor: pageButton.enabled ? pageButton.ink : Qt.rgba(pageButton.ink.r, pageButton.ink.g, pageButton.ink.b, 0.38)
        background: Rectangle {
            implicitWidth: 64
            implicitHeight: 40
            radius: 20
            color: pageButton.fill
            opacity: pageButton.enabled ? 1 : 0.38
            border.width: pageButton.visualFocus ? 2 : 0
            border.color: pageButton.ink
        }
    }

    function close() {
        const view = page.StackView.view
        if (view && page.StackView.index > 0) view.pop(view.get(page.StackView.index - 1))
    }

    Keys.onEscapePressed: close()

    header: ToolBar {
        objectName: "downloadsAppBar"
        Material.background: AppTheme.pageBackground
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            ToolButton {
                objectName: "downloadsBack"
                Accessible.name: qsTr("Back")
                onClicked: page.close()
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: "\u2190"
                    color: page.foreground
                    font.pixelSize: 22
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
            Label {
                textFormat: Text.PlainText
                objectName: "downloadsTitle"
                Layout.fillWidth: true
                text: page.title
                color: page.foreground
                font.pixelSize: 20
                font.weight: 600
                elide: Text.ElideRight
            }
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: scroller.width - 40
            spacing: 0

            Label {
                textFormat: Text.PlainText
                objectName: "downloadsHeading"
                text: screen.heading
                color: page.foreground
                font.pixelSize: 28
                font.bold: true
            }
            Label {
                textFormat: Text.PlainText
                Layout.topMargin: 6
                Layout.fillWidth: true
                text: screen.subtitle
                color: page.muted
                wrapMode: Text.Wrap
            }
            Item { implicitHeight: 16 }

            Repeater {
                model: screen.activeDownloads
                // Keyed by the download: a progress report refreshes the card in place, so a
                // press or the focus on its buttons outlives it.
                delegate: Rectangle {
                    id: active
                    objectName: "activeDownloadCard"
                    required property string key
                    required property string title
                    required property string percentText
                    required property real progress
                    required property bool indeterminate
                    required property string statusLine
                    required property string errorText
                    required property string stateIcon
                    required property string resumeText
                    required property bool canResume
                    required property bool canPause
                    required property string thumbnailUrl
                    required property string thumbnailBase64
                    Layout.fillWidth: true
                    Layout.bottomMargin: 18
                    implicitHeight: activeColumn.implicitHeight + 32
                    radius: 20
                    color: page.cardColor

                    ColumnLayout {
                        id: activeColumn
                        x: 16
                        y: 16
                        width: active.width - 32
                        spacing: 0

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            ThumbnailImage {
                                objectName: "activeDownloadThumbnail"
                                implicitWidth: 54
                                implicitHeight: 70
                                radius: 12
                                base64: active.thumbnailBase64
                                url: active.thumbnailUrl
                            }
                            Label {
                                textFormat: Text.PlainText
                                objectName: "activeDownloadIcon"
                                Layout.leftMargin: 12
                                readonly property string kind: active.stateIcon
                                text: kind === "error" ? "\u26a0" : kind === "queued" ? "\u2026"
                                    : kind === "done" ? "\u2713" : kind === "downloading" ? "\u2193" : "\u2016"
                                color: kind === "error" ? AppTheme.scheme.error : page.accentGreen
                                font.pixelSize: 20
                            }
                            Label {
                                textFormat: Text.PlainText
                                objectName: "activeDownloadTitle"
                                Layout.leftMargin: 10
                                Layout.fillWidth: true
                                text: active.title
                                color: page.foreground
                                font.pixelSize: 18
                                font.bold: true
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                            }
                            Label {
                                textFormat: Text.PlainText
                                objectName: "activeDownloadPercent"
                                text: active.percentText
                                color: page.foreground
                            }
                        }
                        ProgressBar {
                            objectName: "activeDownloadProgress"
                            Layout.topMargin: 12
                            Layout.fillWidth: true
                            from: 0
                            to: 1
                            value: Math.max(0, active.progress)
                            indeterminate: active.indeterminate
                        }
                        Label {
                            textFormat: Text.PlainText
                            objectName: "activeDownloadStatus"
                            Layout.topMargin: 12
                            Layout.fillWidth: true
                            text: active.statusLine
                            color: page.muted
                            wrapMode: Text.Wrap
                        }
                        Label {
                            textFormat: Text.PlainText
                            objectName: "activeDownloadError"
                            Layout.topMargin: 12
                            Layout.fillWidth: true
                            visible: active.errorText !== ""
                            text: active.errorText
                            color: AppTheme.scheme.error
                            wrapMode: Text.Wrap
                        }
                        Flow {
                            Layout.topMargin: 12
                            Layout.fillWidth: true
                            spacing: 8
                            PageButton {
                                objectName: "activeDownloadResume"
                                fill: page.accentText
                                ink: page.inkOnAccent
                                text: active.resumeText
                                enabled: active.canResume
                                onClicked: screen.resumeDownload(active.key)
                            }
                            PageButton {
                                objectName: "activeDownloadPause"
                                fill: AppTheme.scheme.secondaryContainer
                                ink: AppTheme.scheme.onSecondaryContainer
                                visible: active.canPause
                                text: screen.pauseText
                                onClicked: screen.pauseDownload(active.key)
                            }
                            PageButton {
                                objectName: "activeDownloadRemove"
                                text: screen.removeText
                                ink: page.accentText
                                onClicked: screen.removeDownload(active.key)
                            }
                        }
                    }
                }
            }

            // The first load only: later refreshes keep the old list on screen.
            ColumnLayout {
                objectName: "savedLoading"
                visible: screen.loadingSaved
                Layout.fillWidth: true
                Layout.margins: 20
                spacing: 12
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    running: screen.loadingSaved
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignHCenter
                    text: screen.loadingText
                    color: page.foreground
                }
            }

            PageButton {
                objectName: "savedRetry"
                visible: !screen.loadingSaved && screen.savedFailed
                text: "\u21bb  " + screen.retryText
                ink: page.accentText
                onClicked: screen.refreshSavedList()
            }

            Label {
                textFormat: Text.PlainText
                objectName: "savedEmpty"
                visible: !screen.loadingSaved && !screen.savedFailed && screen.savedVideos.count === 0
                text: screen.emptyText
                color: page.muted
            }

            Repeater {
                model: screen.loadingSaved || screen.savedFailed ? null : screen.savedVideos
                delegate: Rectangle {
                    id: card
                    objectName: "savedVideoCard"
                    required property int index
                    required property int number
                    required property string title
                    required property string infoText
                    required property bool protectedVault
                    required property string thumbnailUrl
                    required property string thumbnailBase64
                    Layout.fillWidth: true
                    Layout.bottomMargin: 12
                    implicitHeight: row.implicitHeight + 24
                    radius: 18
                    color: page.cardColor

                    RowLayout {
                        id: row
                        x: 12
                        y: 12
                        width: card.width - 24
                        spacing: 0

                        Label {
                            textFormat: Text.PlainText
                            Layout.preferredWidth: 34
                            horizontalAlignment: Text.AlignHCenter
                            text: card.number
                            font.bold: true
                            color: page.accentText
                        }
                        ThumbnailImage {
                            objectName: "savedVideoThumbnail"
                            implicitWidth: 62
                            implicitHeight: 78
                            radius: 12
                            base64: card.thumbnailBase64
                            url: card.thumbnailUrl
                        }
                        ColumnLayout {
                            Layout.leftMargin: 12
                            Layout.fillWidth: true
                            spacing: 0
                            Text {
                                textFormat: Text.PlainText
                                readonly property textStyle textStyle: ViewHelpers.textStyle(text, 16, 700)
                                objectName: "savedVideoTitle"
                                Layout.fillWidth: true
                                text: card.title
                                color: page.foreground
                                font.pixelSize: textStyle.fontSize
                                font.weight: textStyle.fontWeight
                                lineHeightMode: textStyle.hasLineHeight ? Text.FixedHeight : Text.ProportionalHeight
                                lineHeight: textStyle.hasLineHeight ? textStyle.lineHeightPixels : 1.0
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                            }
                            Label {
                                textFormat: Text.PlainText
                                objectName: "savedVideoInfo"
                                Layout.topMargin: 6
                                text: card.infoText
                                color: page.muted
                                font.pixelSize: 12
                            }
                            Label {
                                textFormat: Text.PlainText
                                objectName: "savedVideoBadge"
                                Layout.topMargin: 6
                                visible: card.protectedVault
                                text: "\u2713 " + screen.protectedText
                                color: page.accentText
                                font.pixelSize: 11
                            }
                            RowLayout {
                                Layout.topMargin: 10
                                spacing: 8
                                PageButton {
                                    objectName: "savedVideoPlay"
                                    text: screen.playText
                                    fill: page.accentText
                                    ink: page.inkOnAccent
                                    onClicked: screen.playSaved(card.index)
                                }
                                PageButton {
                                    objectName: "savedVideoDelete"
                                    text: screen.deleteText
                                    // Tonal, as the theme's secondary actions are.
                                    fill: AppTheme.scheme.secondaryContainer
                                    ink: AppTheme.scheme.onSecondaryContainer
                                    onClicked: screen.deleteSaved(card.index)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
