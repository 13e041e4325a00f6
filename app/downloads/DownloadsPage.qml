pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Downloads

// The "Downloads" page: downloads in progress, then the saved videos. Everything it says comes
// from DownloadsScreenModel.
Page {
    id: page
    objectName: "downloadsPage"

    // The routes::Downloads value the route carries.
    property var request

    readonly property color accentGreen: "#3ddc97"
    readonly property color muted: "#8b9aa6"

    title: screen.title
    background: Rectangle { color: Material.background }

    DownloadsScreenModel {
        id: screen
        objectName: "downloadsScreenModel"
        request: page.request
    }

    function close() {
        const view = page.StackView.view
        if (view && page.StackView.index > 0) view.pop(view.get(page.StackView.index - 1))
    }

    Keys.onEscapePressed: close()

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            ToolButton {
                objectName: "downloadsBack"
                text: "\u2190"
                font.pixelSize: 20
                Accessible.name: qsTr("Back")
                onClicked: page.close()
            }
            Label {
                Layout.fillWidth: true
                text: page.title
                font.pixelSize: 20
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
                objectName: "downloadsHeading"
                text: screen.heading
                font.pixelSize: 28
                font.bold: true
            }
            Label {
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
                    color: Qt.rgba(1, 1, 1, 0.06)

                    ColumnLayout {
                        id: activeColumn
                        x: 16
                        y: 16
                        width: active.width - 32
                        spacing: 0

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Rectangle {
                                implicitWidth: 54
                                implicitHeight: 70
                                radius: 12
                                clip: true
                                color: "#1d2a33"
                                Label {
                                    anchors.centerIn: parent
                                    visible: activeThumb.status !== Image.Ready
                                    text: "\u25b6"
                                    color: page.muted
                                    font.pixelSize: 20
                                }
                                Image {
                                    id: activeThumb
                                    anchors.fill: parent
                                    fillMode: Image.PreserveAspectCrop
                                    asynchronous: true
                                    source: active.thumbnailBase64 !== ""
                                            ? "data:image/jpeg;base64," + active.thumbnailBase64
                                            : active.thumbnailUrl
                                }
                            }
                            Label {
                                objectName: "activeDownloadIcon"
                                Layout.leftMargin: 12
                                readonly property string kind: active.stateIcon
                                text: kind === "error" ? "\u26a0" : kind === "queued" ? "\u2026"
                                    : kind === "done" ? "\u2713" : kind === "downloading" ? "\u2193" : "\u2016"
                                color: kind === "error" ? "#ff6b6b" : page.accentGreen
                                font.pixelSize: 20
                            }
                            Label {
                                objectName: "activeDownloadTitle"
                                Layout.leftMargin: 10
                                Layout.fillWidth: true
                                text: active.title
                                font.pixelSize: 18
                                font.bold: true
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                            }
                            Label {
                                objectName: "activeDownloadPercent"
                                text: active.percentText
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
                            objectName: "activeDownloadStatus"
                            Layout.topMargin: 12
                            Layout.fillWidth: true
                            text: active.statusLine
                            color: "#90a4ae"
                            wrapMode: Text.Wrap
                        }
                        Label {
                            objectName: "activeDownloadError"
                            Layout.topMargin: 12
                            Layout.fillWidth: true
                            visible: active.errorText !== ""
                            text: active.errorText
                            color: "#ff8a80"
                            wrapMode: Text.Wrap
                        }
                        Flow {
                            Layout.topMargin: 12
                            Layout.fillWidth: true
                            spacing: 8
                            Button {
                                objectName: "activeDownloadResume"
                                text: active.resumeText
                                enabled: active.canResume
                                onClicked: screen.resumeDownload(active.key)
                            }
                            Button {
                                objectName: "activeDownloadPause"
                                visible: active.canPause
                                text: screen.pauseText
                                onClicked: screen.pauseDownload(active.key)
                            }
                            Button {
                                objectName: "activeDownloadRemove"
                                text: screen.removeText
                                flat: true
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
                    Layout.alignment: Qt.AlignHCenter
                    text: screen.loadingText
                }
            }

            Button {
                objectName: "savedRetry"
                visible: !screen.loadingSaved && screen.savedFailed
                text: "\u21bb  " + screen.retryText
                onClicked: screen.refreshSavedList()
            }

            Label {
                objectName: "savedEmpty"
                visible: !screen.loadingSaved && !screen.savedFailed && screen.savedVideos.length === 0
                text: screen.emptyText
                color: page.muted
            }

            Repeater {
                model: screen.loadingSaved || screen.savedFailed ? [] : screen.savedVideos
                delegate: Rectangle {
                    id: card
                    objectName: "savedVideoCard"
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    Layout.bottomMargin: 12
                    implicitHeight: row.implicitHeight + 24
                    radius: 18
                    color: Qt.rgba(1, 1, 1, 0.06)

                    RowLayout {
                        id: row
                        x: 12
                        y: 12
                        width: card.width - 24
                        spacing: 0

                        Label {
                            Layout.preferredWidth: 34
                            horizontalAlignment: Text.AlignHCenter
                            text: card.modelData.number
                            font.bold: true
                            color: page.accentGreen
                        }
                        Rectangle {
                            implicitWidth: 62
                            implicitHeight: 78
                            radius: 12
                            clip: true
                            color: "#1d2a33"
                            Label {
                                anchors.centerIn: parent
                                visible: thumb.status !== Image.Ready
                                text: "\u25b6"
                                color: page.muted
                                font.pixelSize: 22
                            }
                            Image {
                                id: thumb
                                anchors.fill: parent
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                                source: card.modelData.thumbnailBase64 !== ""
                                        ? "data:image/jpeg;base64," + card.modelData.thumbnailBase64
                                        : card.modelData.thumbnailUrl
                            }
                        }
                        ColumnLayout {
                            Layout.leftMargin: 12
                            Layout.fillWidth: true
                            spacing: 0
                            Text {
                                readonly property textStyle textStyle: ViewHelpers.textStyle(text, 16, 700)
                                objectName: "savedVideoTitle"
                                Layout.fillWidth: true
                                text: card.modelData.title
                                color: Material.foreground
                                font.pixelSize: textStyle.fontSize
                                font.weight: textStyle.fontWeight
                                lineHeightMode: textStyle.hasLineHeight ? Text.FixedHeight : Text.ProportionalHeight
                                lineHeight: textStyle.hasLineHeight ? textStyle.lineHeightPixels : 1.0
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                            }
                            Label {
                                objectName: "savedVideoInfo"
                                Layout.topMargin: 6
                                text: card.modelData.infoText
                                color: page.muted
                                font.pixelSize: 12
                            }
                            Label {
                                objectName: "savedVideoBadge"
                                Layout.topMargin: 6
                                visible: card.modelData.protectedVault
                                text: "\u2713 " + screen.protectedText
                                color: page.accentGreen
                                font.pixelSize: 11
                            }
                            RowLayout {
                                Layout.topMargin: 10
                                spacing: 8
                                Button {
                                    objectName: "savedVideoPlay"
                                    text: screen.playText
                                    highlighted: true
                                    onClicked: screen.playSaved(card.index)
                                }
                                Button {
                                    objectName: "savedVideoDelete"
                                    text: screen.deleteText
                                    flat: true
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
