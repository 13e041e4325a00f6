pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Solvantine.Catalogue
import Solvantine.Shell

// The main page: the catalogue home above the floating bottom bar, with the side drawer. A
// disabled account sees only the blocked screen.
Page {
    id: shell
    objectName: "homeShell"

    property bool firebaseReady: false
    property string startupMessage
    readonly property HomeShellModel model: shellModel
    readonly property Item homeView: body.view
    // Null until the side menu is built (see ensureMenu).
    property MenuDrawer drawer: null

    // The menu was opened: the gate tries a failed sign-in again, so its status is not stale.
    signal menuOpened()

    HomeShellModel {
        id: shellModel
        firebaseReady: shell.firebaseReady
        startupMessage: shell.startupMessage
        // A popup stays above every page: a menu left open would cover the blocked screen.
        onAccountChanged: if (blocked && shell.drawer) shell.drawer.close()
    }

    background: Rectangle { color: Material.background }

    // The screens below are built only while they show: Repeaters of at most one, as Qt 6.4's
    // Loader cannot create the components of a file with `pragma ComponentBehavior: Bound`.
    Repeater {
        model: shellModel.blocked ? 1 : 0

        AccountBlockedScreen {
            anchors.fill: parent
            reason: shellModel.blockedReason
            onLogoutRequested: shellModel.logout()
        }
    }

    Item {
        anchors.fill: parent
        visible: !shellModel.blocked

        // Only this body follows the catalogue's lists; the bar and the drawer never rebuild.
        Item {
            id: body
            objectName: "homeBody"

            property HomeCatalogView view: null

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: bar.top
            anchors.bottomMargin: 6

            Repeater {
                model: shellModel.blocked ? 0 : 1
                onItemAdded: (index, item) => body.view = item as HomeCatalogView
                onItemRemoved: (index, item) => {
                    if (body.view === item)
                        body.view = null
                }

                HomeCatalogView {
                    anchors.fill: parent
                    homeData: shellModel.homeData
                    menuAction: () => shell.openMenu()
                }
            }
        }

        HomeNavigationBar {
            id: bar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.bottomMargin: 10
            height: 74
            onMenuRequested: shell.openMenu()
        }
    }

    // The update check runs once, after the first frame that shows the home body.
    UpdateGateModel {
        id: updateGate
    }
    Connections {
        target: shell.Window.window
        enabled: shell.firebaseReady && !shellModel.blocked && !updateGate.checked
        function onFrameSwapped() { updateGate.check() }
    }
    // The dialog is a popup, not an item, so no Repeater can make it: it is made once the gate
    // offers the release, and opens once.
    Component {
        id: updateNoticeDialog
        UpdateNoticeDialog {
            objectName: "updateNoticeDialog"
        }
    }
    Connections {
        target: updateGate
        function onNoticeChanged() {
            if (!updateGate.notice)
                return
            const dialog = updateNoticeDialog.createObject(shell, { notice: updateGate.notice }) as UpdateNoticeDialog
            dialog.open()
        }
    }

    // The side menu is closed at first, so it is not built in the step that shows the shell: it
    // follows the first frame with the home's titles (sooner, it would hold them back), a second
    // after the shell's first frame at the latest, and at once when it is asked for.
    function ensureMenu() {
        if (!shell.drawer)
            shell.drawer = menuDrawer.createObject(shell) as MenuDrawer
    }
    function openMenu() {
        shell.ensureMenu()
        shell.drawer.open()
    }

    Component {
        id: menuDrawer
        MenuDrawer {
            width: Math.min(330, shell.width * 0.86)
            height: shell.height
            interactive: !shellModel.blocked
            firebaseReady: shell.firebaseReady
            startupMessage: shell.startupMessage
            onOpened: shell.menuOpened()
        }
    }
    // On a turn of its own, not inside the frame's own signal.
    Timer {
        id: menuLater
        interval: 0
        onTriggered: shell.ensureMenu()
    }
    Timer {
        id: menuDeadline
        interval: 1000
        onTriggered: shell.ensureMenu()
    }
    Connections {
        target: shell.Window.window
        enabled: !shell.drawer
        function onFrameSwapped() {
            if (!menuDeadline.running)
                menuDeadline.start()
            if (!body.view || !body.view.homeModel.showSkeleton)
                menuLater.start()
        }
    }
}
