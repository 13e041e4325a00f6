import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Solvantine.Ui
import Solvantine.Shell
import Solvantine.Playback

// The root frame: themes, the root navigator, and the sign-out overlay layer above every route.
Item {
    id: root
    objectName: "rootApp"

    required property bool firebaseReady

    // Theme colours change over the theme's transition, not at once. Pages read them through the
    // Material attached properties, which every route inherits from here.
    property color pageBackground: AppTheme.pageBackground
    property color primary: AppTheme.primary
    property color accent: AppTheme.accent
    property color foreground: AppTheme.foreground
    Behavior on pageBackground { ColorAnimation { duration: AppTheme.transitionDuration } }
    Behavior on primary { ColorAnimation { duration: AppTheme.transitionDuration } }
    Behavior on accent { ColorAnimation { duration: AppTheme.transitionDuration } }
    Behavior on foreground { ColorAnimation { duration: AppTheme.transitionDuration } }

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.primary: root.primary
    Material.accent: root.accent
    Material.foreground: root.foreground
    Material.background: root.pageBackground

    Rectangle {
        anchors.fill: parent
        color: root.pageBackground
    }

    // Every route of the root navigator lives inside this frame; the sign-out overlay is
    // stacked above it.
    SessionTerminationModel {
        id: termination
    }

    Item {
        id: sessionOverlayFrame
        objectName: "sessionOverlayFrame"
        anchors.fill: parent
        // Inert while a sign-out runs or after it failed: no pointer, no focus, and hidden, so
        // that nothing in it is read aloud. The termination screen covers the window meanwhile.
        enabled: !termination.active
        visible: !termination.active

        StackView {
            id: navigator
            objectName: "rootNavigator"
            anchors.fill: parent
            // The page on top: a media action opens only from there, and it takes the keyboard.
            onCurrentItemChanged: {
                RootNavigator.reportTop(currentItem)
                root.keyboardToTopPage()
            }
            onDepthChanged: {
                RootNavigator.reportDepth(depth)
                // After the pop or push that changed the depth has picked its transition.
                topTransitionLater.restart()
            }
            // Pushed rather than given as initialItem, which takes no properties. StackView takes
            // a page's address only as text.
            Component.onCompleted: {
                push(String(RootFrame.firstPage(root.firebaseReady)), { firebaseReady: root.firebaseReady },
                     StackView.Immediate)
                RootNavigator.reportDepth(depth)
            }
        }

        // Dialogs above the routes.
        PreparingVideoDialog {}

        // Above the routes, below the sign-out overlay.
        NoticeHost {
            anchors.fill: parent
        }
    }

    SessionTerminationScreen {
        id: terminationScreen
        model: termination
    }

    // A closed popup (the drawer, a dialog) hands the keyboard back to the window itself, where no
    // page hears Escape: the page on top takes it instead.
    function keyboardToTopPage() {
        const window = root.Window.window
        if (window && window.activeFocusItem === window.contentItem && navigator.currentItem)
            navigator.currentItem.forceActiveFocus()
    }
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() { root.keyboardToTopPage() }
    }

    Connections {
        target: RootNavigator
        function onPushRequested(page, properties, transition) {
            const own = root.isOwn(transition)
            if (own) {
                root.forwardMs = transition.forwardMs
                root.slideFraction = transition.slideFraction
            }
            navigator.pushEnter = own ? fadeSlideIn : stockTransitions.pushEnter
            navigator.pushExit = own ? stayPut : stockTransitions.pushExit
            const transitions = root.pageTransitions.slice(0, navigator.depth + 1)
            transitions[navigator.depth + 1] = own ? transition : null
            root.pageTransitions = transitions
            navigator.push(String(page), properties)
        }
        function onPopRequested() { if (navigator.depth > 1) navigator.pop() }
        function onPopToFirstRequested() {
            // Players, details, every pushed page and every dialog above them close at once.
            RootFrame.closePopups(root, terminationScreen)
            navigator.pop(null)
        }
    }

    // The transition each page was pushed with, by its depth. Pages pop themselves too, so the way
    // back follows the page on top whatever pops it.
    property var pageTransitions: []
    property int forwardMs: 0
    property int reverseMs: 0
    property real slideFraction: 0
    property real reverseSlideFraction: 0

    function isOwn(transition) {
        return transition !== undefined && transition !== null && transition.forwardMs !== undefined
    }

    Timer {
        id: topTransitionLater
        interval: 0
        onTriggered: root.useTopTransition()
    }

    // The way back from the page now on top.
    function useTopTransition() {
        const top = root.pageTransitions[navigator.depth]
        const own = root.isOwn(top)
        if (own) {
            root.reverseMs = top.reverseMs
            root.reverseSlideFraction = top.slideFraction
        }
        navigator.popExit = own ? fadeSlideOut : stockTransitions.popExit
        navigator.popEnter = own ? stayPut : stockTransitions.popEnter
    }

    // Holds the style's own transitions for pages without one.
    StackView {
        id: stockTransitions
        visible: false
    }

    Transition {
        id: fadeSlideIn
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: root.forwardMs; easing.type: Easing.OutCubic }
            NumberAnimation {
                property: "y"; from: navigator.height * root.slideFraction; to: 0
                duration: root.forwardMs; easing.type: Easing.OutCubic
            }
        }
    }
    Transition {
        id: fadeSlideOut
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: root.reverseMs; easing.type: Easing.InCubic }
            NumberAnimation {
                property: "y"; from: 0; to: navigator.height * root.reverseSlideFraction
                duration: root.reverseMs; easing.type: Easing.InCubic
            }
        }
    }
    // The page below stays where it is.
    Transition {
        id: stayPut
    }
}
