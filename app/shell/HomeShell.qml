import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Solvantine.Ui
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
    readonly property Item homeView: body.item

    HomeShellModel {
        id: shellModel
        firebaseReady: shell.firebaseReady
        startupMessage: shell.startupMessage
        // A popup stays above every page: a menu left open would cover the blocked screen.
        onAccountChanged: if (blocked) drawer.close()
    }

    background: Rectangle { color: Material.background }

    Loader {
        objectName: "blockedLoader"
        anchors.fill: parent
        active: shellModel.blocked
        sourceComponent: AccountBlockedScreen {
            reason: shellModel.blockedReason
            onLogoutRequested: shellModel.logout()
        }
    }

    Item {
        anchors.fill: parent
        visible: !shellModel.blocked

        // Only this body follows the catalogue's lists; the bar and the drawer never rebuild.
        Loader {
            id: body
            objectName: "homeBody"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: bar.top
            anchors.bottomMargin: 6
            active: !shellModel.blocked
            sourceComponent: HomeCatalogView {
                homeData: shellModel.homeData
                menuAction: () => drawer.open()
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
            onMenuRequested: drawer.open()
        }
    }

    // The side menu; its entries come with the menu itself.
    Drawer {
        id: drawer
        objectName: "menuDrawer"
        edge: Qt.LeftEdge
        width: Math.min(330, shell.width * 0.86)
        height: shell.height
        interactive: !shellModel.blocked
        background: Rectangle { color: "#080D18" }
    }
}
