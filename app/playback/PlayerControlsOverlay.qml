pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Playback

// Everything the viewer touches over the picture. It keeps no playback state: it shows what the
// controller says and calls its operations.
Item {
    id: overlay
    objectName: "playerControlsOverlay"

    required property PlayerController screen
    property color accent: "#43E8BB"
    readonly property alias playButton: playButton

    readonly property bool compactWidth: width < 600
    readonly property bool compactHeight: height < 420
    readonly property real sidePadding: compactWidth ? 12 : 24
    readonly property bool chrome: screen.chromeShown
    // The next-episode card goes into the top bar when the space beside the transport is too narrow.
    readonly property bool cardInTopBar: compactHeight && chrome
        && (width - sidePadding - (width / 2 + transport.width / 2) - 12) < 160

    function keyInSlider(event) {
        if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
            overlay.screen.cancelControlsTimer()
            const next = overlay.nextItemInFocusChain(event.key === Qt.Key_Down)
            if (next) next.forceActiveFocus()
            event.accepted = true
        }
    }

    TapHandler {
        objectName: "player-gesture-surface"
        onSingleTapped: overlay.screen.setControlsVisible(!overlay.screen.controlsVisible)
        onDoubleTapped: (eventPoint) => overlay.screen.doubleTap(eventPoint.position.x, overlay.width)
    }

    Rectangle {
        anchors.fill: parent
        visible: overlay.chrome
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.62) }
            GradientStop { position: 0.3; color: Qt.rgba(0, 0, 0, 0.12) }
            GradientStop { position: 0.65; color: Qt.rgba(0, 0, 0, 0.12) }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.72) }
        }
    }

    RowLayout {
        id: topBar
        visible: overlay.chrome
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: overlay.sidePadding
        spacing: 12

        PlayerRoundButton {
            objectName: "playerBack"
            label: qsTr("Back")
            iconSource: Qt.resolvedUrl("icons/arrow_back.svg")
            size: 48
            onClicked: overlay.screen.exit()
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                textFormat: Text.PlainText
                objectName: "playerTitle"
                Layout.fillWidth: true
                text: overlay.screen.title
                color: "white"
                font.pixelSize: overlay.compactWidth ? 15 : 18
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            RowLayout {
                spacing: 6
                Rectangle { width: 7; height: 7; radius: 3.5; color: overlay.accent }
                Label {
                    textFormat: Text.PlainText
                    objectName: "playerBadge"
                    text: overlay.screen.badge
                    color: overlay.accent
                    font.pixelSize: 11
                    font.bold: true
                    font.letterSpacing: 1.5
                }
            }
        }
        NextEpisodeCard {
            visible: overlay.screen.showNextEpisode && overlay.cardInTopBar
            Layout.preferredWidth: 160
            compact: true
            label: overlay.screen.nextEpisodeLabel
            busy: overlay.screen.switchingEpisode
            onClicked: overlay.screen.nextEpisode()
            onFocusChangedTo: (focused) => focused ? overlay.screen.cancelControlsTimer()
                                                   : overlay.screen.restartControlsTimer()
        }
    }

    RowLayout {
        id: transport
        visible: overlay.chrome
        anchors.centerIn: parent
        spacing: overlay.compactWidth ? 20 : 36
        readonly property real seekSize: overlay.compactHeight || overlay.compactWidth ? 52 : 64

        PlayerRoundButton {
            objectName: "playerRewind"
            label: qsTr("Rewind 10 seconds")
            iconSource: Qt.resolvedUrl("icons/replay.svg")
            size: transport.seekSize
            onClicked: overlay.screen.seekWithBubble(-10000)
        }
        PlayerRoundButton {
            id: playButton
            objectName: "player-play-button"
            label: overlay.screen.playLabel
            iconSource: overlay.screen.playing ? Qt.resolvedUrl("icons/pause.svg") : Qt.resolvedUrl("icons/play_arrow.svg")
            size: overlay.compactHeight ? 68 : 82
            primary: true
            accent: overlay.accent
            onClicked: overlay.screen.playPause()
        }
        PlayerRoundButton {
            objectName: "playerForward"
            label: qsTr("Forward 10 seconds")
            iconSource: Qt.resolvedUrl("icons/forward.svg")
            size: transport.seekSize
            onClicked: overlay.screen.seekWithBubble(10000)
        }
    }

    ColumnLayout {
        id: bottomBar
        visible: overlay.chrome
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: overlay.sidePadding
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            Label {
                textFormat: Text.PlainText
                objectName: "playerPosition"
                text: overlay.screen.positionText
                color: "white"
                font.pixelSize: overlay.compactWidth ? 12 : 14
            }
            Label {
                textFormat: Text.PlainText
                objectName: "playerDuration"
                text: overlay.screen.durationText
                color: "#B8C4CC"
                font.pixelSize: overlay.compactWidth ? 12 : 14
            }
            Item { Layout.fillWidth: true }
            Label {
                textFormat: Text.PlainText
                objectName: "playerRemaining"
                visible: !overlay.compactWidth
                text: overlay.screen.remainingText
                color: "#B8C4CC"
                font.pixelSize: 14
            }
        }

        Slider {
            id: timeline
            objectName: "player-timeline"
            Layout.fillWidth: true
            from: 0
            to: overlay.screen.timelineMax
            // Follows the drag too, so a binding update never pulls the handle back mid-drag.
            value: overlay.screen.timelineValue
            live: true
            Accessible.name: qsTr("Video position")
            Keys.onPressed: (event) => {
                // Left and Right step 10 s and seek there, as on the picture.
                if (event.key === Qt.Key_Left || event.key === Qt.Key_Right) {
                    event.accepted = true
                    overlay.screen.seek(event.key === Qt.Key_Right ? 10000 : -10000)
                    return
                }
                overlay.keyInSlider(event)
            }
            onPressedChanged: {
                if (pressed) {
                    overlay.screen.cancelControlsTimer()
                    overlay.screen.dragBegin(value)
                } else {
                    overlay.screen.dragEnd(value)
                }
            }
            onMoved: overlay.screen.dragUpdate(value)
            background: Item {
                x: timeline.leftPadding
                y: timeline.topPadding + timeline.availableHeight / 2 - 2
                width: timeline.availableWidth
                height: 4
                Rectangle { anchors.fill: parent; radius: 2; color: Qt.rgba(1, 1, 1, 0.22) }
                Rectangle {
                    objectName: "playerBufferedTrack"
                    width: parent.width * Math.min(1, overlay.screen.timelineBuffered / timeline.to)
                    height: parent.height
                    radius: 2
                    color: Qt.rgba(1, 1, 1, 0.45)
                }
                Rectangle {
                    width: timeline.visualPosition * parent.width
                    height: parent.height
                    radius: 2
                    color: overlay.accent
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            PlayerRoundButton {
                objectName: "playerMute"
                label: overlay.screen.muteLabel
                iconSource: overlay.screen.soundOn ? Qt.resolvedUrl("icons/volume_up.svg") : Qt.resolvedUrl("icons/volume_off.svg")
                size: 40
                onClicked: overlay.screen.mute()
            }
            Slider {
                objectName: "player-volume"
                visible: !overlay.compactWidth
                Layout.preferredWidth: 94
                from: 0
                to: 1
                value: overlay.screen.volumeSliderValue
                Accessible.name: overlay.screen.volumeAccessibleText
                Keys.onPressed: (event) => overlay.keyInSlider(event)
                onMoved: overlay.screen.changeVolume(value)
                onPressedChanged: pressed ? overlay.screen.cancelControlsTimer() : overlay.screen.restartControlsTimer()
            }
            Item { Layout.fillWidth: true }
            PlainButton {
                id: speedButton
                objectName: "playerSpeed"
                flat: true
                text: overlay.screen.speedText
                font.capitalization: Font.MixedCase
                PlainToolTip { visible: speedButton.hovered && !speedMenu.visible; text: qsTr("Playback speed") }
                Accessible.name: qsTr("Playback speed")
                onClicked: speedMenu.open()
                Menu {
                    id: speedMenu
                    objectName: "playerSpeedMenu"
                    // A popup takes the window's style, not the player's dark one.
                    Material.theme: Material.Dark
                    Material.accent: overlay.accent
                    property bool chosen: false
                    y: -height
                    onAboutToShow: {
                        chosen = false
                        overlay.screen.cancelControlsTimer()
                    }
                    onClosed: if (!chosen) overlay.screen.restartControlsTimer()
                    Repeater {
                        model: overlay.screen.speedOptions
                        MenuItem {
                            id: speedItem
                            required property var modelData
                            text: modelData.text
                            contentItem: Text { textFormat: Text.PlainText; leftPadding: speedItem.checkable ? speedItem.indicator.width + speedItem.spacing : 0; text: speedItem.text; font: speedItem.font; color: speedItem.enabled ? speedItem.Material.foreground : speedItem.Material.hintTextColor; verticalAlignment: Text.AlignVCenter }
                            checkable: true
                            checked: modelData.checked
                            onTriggered: {
                                speedMenu.chosen = true
                                overlay.screen.chooseSpeed(modelData.speed)
                            }
                        }
                    }
                }
            }
            PlayerRoundButton {
                objectName: "playerFit"
                label: overlay.screen.fitLabel
                iconSource: Qt.resolvedUrl("icons/fit_screen.svg")
                size: 40
                onClicked: overlay.screen.toggleFit()
            }
            PlayerRoundButton {
                objectName: "playerFullscreen"
                label: overlay.screen.fullscreenTooltip
                iconSource: overlay.screen.inFullscreen ? Qt.resolvedUrl("icons/fullscreen_exit.svg") : Qt.resolvedUrl("icons/fullscreen.svg")
                size: 40
                onClicked: overlay.screen.fullscreen()
            }
            PlayerRoundButton {
                objectName: "playerRetryStream"
                visible: overlay.screen.canRetryStream
                label: qsTr("Retry stream")
                iconSource: Qt.resolvedUrl("icons/refresh.svg")
                size: 40
                onClicked: overlay.screen.retryStream()
            }
        }
    }

    PlayerStatusPill {
        objectName: "playerBuffering"
        visible: overlay.screen.showBuffering
        anchors.horizontalCenter: parent.horizontalCenter
        y: overlay.chrome ? parent.height / 2 - height / 2 - 110 : parent.height / 2 - height / 2
        text: qsTr("Buffering")
        busy: true
    }

    PlayerStatusPill {
        objectName: "playerStatus"
        visible: overlay.screen.showStatus
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: bottomBar.top
        anchors.bottomMargin: 12
        text: overlay.screen.statusText
    }

    PlayerStatusPill {
        objectName: "playerSeekFeedback"
        visible: overlay.screen.showFeedback
        x: overlay.screen.feedbackForward ? parent.width * 0.75 - width / 2 : parent.width * 0.25 - width / 2
        y: parent.height / 2 - height - 24
        text: overlay.screen.feedbackText
        hasIcon: true
        iconSource: overlay.screen.feedbackForward ? Qt.resolvedUrl("icons/fast_forward.svg") : Qt.resolvedUrl("icons/fast_rewind.svg")
    }

    NextEpisodeCard {
        objectName: "player-next-episode"
        visible: overlay.screen.showNextEpisode && !overlay.cardInTopBar
        width: overlay.compactHeight ? 160 : 280
        compact: overlay.compactHeight
        anchors.right: parent.right
        anchors.rightMargin: overlay.sidePadding
        anchors.bottom: parent.bottom
        anchors.bottomMargin: !overlay.chrome ? 12 : overlay.compactHeight ? 150 : 170
        label: overlay.screen.nextEpisodeLabel
        busy: overlay.screen.switchingEpisode
        onClicked: overlay.screen.nextEpisode()
        onFocusChangedTo: (focused) => focused ? overlay.screen.cancelControlsTimer()
                                               : overlay.screen.restartControlsTimer()
    }

    PlayerStatusPill {
        objectName: "player-episode-handoff"
        visible: overlay.screen.switchingEpisode
        anchors.centerIn: parent
        text: overlay.screen.handoffText
        busy: true
        lineLimit: 2
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
