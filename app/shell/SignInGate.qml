pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Solvantine.Ui
import Solvantine.Shell

// The first page when Firebase is ready: a progress page while this installation gets its Firebase
// user, then the home shell, or the blocked screen for a disabled account.
Page {
    id: gate
    objectName: "signInGate"

    // Given by the root frame to every first page; the gate exists only when it is true.
    property bool firebaseReady: true
    readonly property SignInGateModel model: gateModel

    SignInGateModel {
        id: gateModel
        // Where the restore's outcome is told: the home shell takes only the start-up message.
        onRestoreNoticeChanged: if (restoreNotice.length > 0) Notices.show(restoreNotice)
    }

    background: Rectangle { color: Material.background }

    // The frame rebuilds with the theme, and so does the gate.
    Connections {
        target: AppTheme
        function onDarkChanged() { gateModel.rebuild() }
    }

    // Repeaters of at most one: Qt 6.4's Loader cannot create the components of a file with
    // `pragma ComponentBehavior: Bound`. Each rebuilds only when the screen changes.
    Repeater {
        model: gateModel.screen === SignInGateModel.SigningIn ? 1 : 0

        Item {
            objectName: "signInProgress"
            anchors.fill: parent

            BusyIndicator {
                anchors.centerIn: parent
                running: true
            }
        }
    }

    Repeater {
        model: gateModel.screen === SignInGateModel.Blocked ? 1 : 0

        AccountBlockedScreen {
            anchors.fill: parent
            reason: gateModel.blockedReason
            onLogoutRequested: gateModel.logout()
        }
    }

    Repeater {
        model: gateModel.screen === SignInGateModel.Home ? 1 : 0

        HomeShell {
            anchors.fill: parent
            firebaseReady: true
            startupMessage: gateModel.startupMessage
            onMenuOpened: gateModel.retrySignIn()
        }
    }
}
