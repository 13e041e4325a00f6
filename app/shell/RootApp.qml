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
        // Inert while a sign-out runs or after it failed: no pointer, no focus, not read aloud.
        enabled: !termination.active
        Accessible.ignored: termination.active

        StackView {
            id: navigator
            objectName: "rootNavigator"
            anchors.fill: parent
            onDepthChanged: RootNavigator.reportDepth(depth)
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
        model: termination
    }

    Connections {
        target: RootNavigator
        function onPushRequested(page, properties) { navigator.push(String(page), properties) }
        function onPopRequested() { if (navigator.depth > 1) navigator.pop() }
        function onPopToFirstRequested() { navigator.pop(null) }
    }
}
