import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Solvantine.Video
import Solvantine.Playback

// The full-window player: a loading or error panel, or the picture with its controls. What it
// shows and every decision come from PlayerController.
Page {
    id: page
    objectName: "playerScreen"

    // The routes::Player the navigator opened this page with.
    property var route
    readonly property alias controller: playerModel
    readonly property string shownView: playerModel.view
    onShownViewChanged: {
        if (shownView === "player") surface.forceActiveFocus()
        else panel.forceActiveFocus()
    }

    Material.theme: Material.Dark
    Material.accent: "#43E8BB"
    background: Rectangle { color: "black" }

    function close() {
        const view = page.StackView.view
        if (view && page.StackView.index > 0) view.pop(view.get(page.StackView.index - 1))
    }

    PlayerController {
        id: playerModel
        objectName: "playerController"
        route: page.route
        surface: surface
        routeCurrent: !page.StackView.view || page.StackView.index === page.StackView.view.depth - 1
        onPopRequested: page.close()
        onFocusSurfaceRequested: surface.forceActiveFocus()
    }

    Keys.onPressed: (event) => {
        const action = playerModel.handleKey(event.key, event.text, surface.activeFocus)
        switch (action) {
        case "none":
            return
        case "moveFocusLeft":
        case "moveFocusUp": {
            const previous = page.nextItemInFocusChain(false)
            if (previous) previous.forceActiveFocus()
            break
        }
        case "moveFocusRight":
        case "moveFocusDown":
        case "focusNext": {
            const next = page.nextItemInFocusChain(true)
            if (next) next.forceActiveFocus()
            break
        }
        case "focusPlay":
        case "showControlsAndFocusPlay":
            Qt.callLater(() => overlay.playButton.forceActiveFocus())
            break
        }
        event.accepted = true
    }

    Item {
        anchors.fill: parent
        visible: playerModel.view === "player"

        Rectangle { anchors.fill: parent; color: "black" }
        VideoSurface {
            id: surface
            objectName: "player-surface"
            anchors.fill: parent
            focus: true
            activeFocusOnTab: true
            visible: !playerModel.surfaceBlack
            fillMode: playerModel.fillMode
        }
        PlayerControlsOverlay {
            id: overlay
            anchors.fill: parent
            screen: playerModel
        }
    }

    PlaybackErrorPanel {
        id: panel
        objectName: "playbackErrorPanel"
        anchors.fill: parent
        visible: playerModel.view !== "player"
        title: playerModel.panelTitle
        message: playerModel.panelMessage
        loading: playerModel.view === "loading"
        retry: playerModel.panelRetry
        onBack: playerModel.exit()
        onRetryRequested: playerModel.retryStream()
    }
}
