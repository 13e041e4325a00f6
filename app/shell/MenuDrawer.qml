pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Ui
import Solvantine.Shell

// The home shell's side menu on its dark panel. Every entry but "Contact admin" closes the menu
// before its page opens.
Drawer {
    id: drawer
    objectName: "menuDrawer"

    property bool firebaseReady: false
    property string startupMessage
    readonly property MenuDrawerModel model: menu

    edge: Qt.LeftEdge
    background: Rectangle { color: "#080D18" }

    MenuDrawerModel {
        id: menu
        firebaseReady: drawer.firebaseReady
        startupMessage: drawer.startupMessage
        onCloseRequested: drawer.close()
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 52
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            x: 20
            y: 28
            width: scroller.width - 40
            spacing: 0

            BrandLogo {
                size: 68
                radius: 22
            }

            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.topMargin: 16
                text: RootFrame.title
                color: "#FFFFFF"
                font.pixelSize: 28
                font.weight: Font.Black
            }

            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: "Movies & Series"
                color: "#91A1BC"
                font.pixelSize: 14
                font.weight: Font.Bold
            }

            UserAccountTile {
                Layout.fillWidth: true
                Layout.topMargin: 24
                label: menu.userAccountLabel
                statusText: menu.statusText
            }

            FocusActionButton {
                objectName: "accountLoginButton"
                Layout.fillWidth: true
                Layout.topMargin: 14
                visible: menu.accountLoginVisible
                highlighted: true
                label: menu.accountLoginLabel
                icon.source: Qt.resolvedUrl("icons/login.svg")
                pressAction: () => menu.openAccountLogin()
            }

            Item { implicitHeight: 12 }

            Repeater {
                model: menu.entries

                MenuTile {
                    required property string key
                    required property string icon
                    required title
                    required subtitle
                    objectName: "menuEntry-" + key
                    Layout.fillWidth: true
                    iconSource: icon
                    tapAction: () => menu.activate(key)
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: 16
                implicitHeight: 1
                color: "#263247"
            }

            Text {
                textFormat: Text.PlainText
                objectName: "versionFooter"
                Layout.fillWidth: true
                Layout.topMargin: 14
                text: menu.versionText
                color: "#91A1BC"
                font.pixelSize: 12
            }
        }
    }
}
