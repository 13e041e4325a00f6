pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Downloads

// The saved-video chooser route: a modal dialog over a dimmed page. Its texts and rules live in
// SavedVideoChooserModel.
Page {
    id: page
    objectName: "savedVideoChooserPage"

    // The routes::SavedVideoChooser value the route carries.
    property var request

    background: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }

    SavedVideoChooserModel {
        id: chooser
        objectName: "savedVideoChooserModel"
        request: page.request
        onCloseRequested: page.leave()
    }

    function leave() {
        dialog.close()
        const view = page.StackView.view
        if (view && page.StackView.index > 0 && view.currentItem === page) view.pop()
    }

    StackView.onRemoved: chooser.dismissed()

    Dialog {
        id: dialog
        objectName: "savedVideoChooser"
        parent: page
        anchors.centerIn: parent
        // Shown while the page is the navigator's top page.
        visible: page.StackView.status === StackView.Active && page.Window.window !== null
        modal: true
        dim: false
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        width: Math.min(page.width - 32, 568)
        height: Math.min(page.height - 32, implicitHeight)
        padding: 24
        title: chooser.heading
        // A popup lives in the window's overlay, so it takes the theme here, not from the page.
        Material.theme: AppTheme.dark ? Material.Dark : Material.Light
        Material.accent: AppTheme.accent
        Material.foreground: AppTheme.foreground

        // Escape and a press outside: no answer.
        onRejected: chooser.back()

        background: Rectangle {
            radius: 24
            color: AppTheme.scheme.surfaceContainerHigh
        }

        header: Label {
            textFormat: Text.PlainText
            text: dialog.title
            padding: 24
            bottomPadding: 0
            font.pixelSize: 22
            color: AppTheme.foreground
        }

        Flickable {
            id: scroller
            anchors.fill: parent
            implicitWidth: 520
            implicitHeight: content.implicitHeight
            contentHeight: content.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: content
                width: scroller.width
                spacing: 0

                Text {
                    textFormat: Text.PlainText
                    readonly property textStyle textStyle: ViewHelpers.textStyle(text, 16, 700)
                    objectName: "savedVideoChooserTitle"
                    Layout.fillWidth: true
                    text: chooser.title
                    wrapMode: Text.Wrap
                    color: AppTheme.foreground
                    font.pixelSize: textStyle.fontSize
                    font.weight: textStyle.fontWeight
                    lineHeightMode: textStyle.hasLineHeight ? Text.FixedHeight : Text.ProportionalHeight
                    lineHeight: textStyle.hasLineHeight ? textStyle.lineHeightPixels : 1.0
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    text: chooser.introText
                    wrapMode: Text.Wrap
                    color: AppTheme.foreground
                }

                Repeater {
                    model: chooser.candidates
                    delegate: ColumnLayout {
                        id: candidate
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        Layout.topMargin: 16
                        spacing: 0

                        Text {
                            textFormat: Text.PlainText
                            readonly property textStyle textStyle: ViewHelpers.textStyle(text, 14, 400)
                            Layout.fillWidth: true
                            text: candidate.modelData.title
                            wrapMode: Text.Wrap
                            color: AppTheme.foreground
                            font.pixelSize: textStyle.fontSize
                            font.weight: textStyle.fontWeight
                            lineHeightMode: textStyle.hasLineHeight ? Text.FixedHeight : Text.ProportionalHeight
                            lineHeight: textStyle.hasLineHeight ? textStyle.lineHeightPixels : 1.0
                        }
                        Label {
                            textFormat: Text.PlainText
                            objectName: "savedVideoSize"
                            Layout.topMargin: 4
                            text: candidate.modelData.sizeText
                            color: AppTheme.foreground
                            opacity: 0.75
                        }
                        PlainButton {
                            objectName: candidate.modelData.key
                            Layout.topMargin: 8
                            text: "\u2713  " + chooser.useText
                            highlighted: true
                            enabled: !chooser.busy
                            onClicked: chooser.useCandidate(candidate.index)
                        }
                    }
                }

                ProgressBar {
                    objectName: "savedVideoChooserProgress"
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    visible: chooser.busy
                    indeterminate: true
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "savedVideoChooserError"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    visible: chooser.error !== ""
                    text: chooser.error
                    wrapMode: Text.Wrap
                    color: AppTheme.scheme.error
                }
            }
        }

        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            PlainButton {
                objectName: "savedVideoChooserBack"
                text: chooser.backText
                flat: true
                onClicked: chooser.back()
            }
            PlainButton {
                objectName: "savedVideoChooserOnline"
                Layout.rightMargin: 16
                text: chooser.onlineText
                flat: true
                enabled: !chooser.busy
                onClicked: chooser.useOnlineSource()
            }
        }
    }
}
