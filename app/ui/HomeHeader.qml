import QtQuick
import QtQuick.Templates as T
import Solvantine.Ui

// The top block of the catalogue home. First row: "Menu", then the connection badge and the
// theme toggle; second row: the logo, the product title and "Search".
Item {
    id: header
    objectName: "homeHeader"

    property bool backendReady: false
    // Functions run by the "Menu" and "Search" buttons.
    property var menuAction: null
    property var searchAction: null
    readonly property HomeHeaderModel model: headerModel

    HomeHeaderModel {
        id: headerModel
        backendReady: header.backendReady
    }

    implicitHeight: column.implicitHeight

    // A tonal filled button with an icon and a label.
    component HeaderButton: T.Button {
        id: button

        property string iconSource
        property var pressAction: null

        readonly property color foreground: AppTheme.scheme.onSecondaryContainer

        enabled: typeof pressAction === "function"
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        leftPadding: 16
        rightPadding: 20
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: 44

        onClicked: if (typeof button.pressAction === "function") button.pressAction.call(null)

        contentItem: Row {
            spacing: 8

            TintedIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                sourceSize.width: 20
                sourceSize.height: 20
                source: button.iconSource
                color: button.foreground
            }

            Text {
                textFormat: Text.PlainText
                objectName: "label"
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                color: button.foreground
                font.pixelSize: 14
                font.weight: 700
            }
        }

        background: Rectangle {
            radius: height / 2
            color: AppTheme.scheme.secondaryContainer

            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: button.foreground
                opacity: button.down ? 0.12 : button.hovered || button.visualFocus ? 0.08 : 0
            }
        }
    }

    Column {
        id: column
        width: parent.width
        spacing: 12

        Item {
            width: parent.width
            height: 44

            HeaderButton {
                objectName: "homeMenuButton"
                text: headerModel.menuLabel
                iconSource: "icons/menu.svg"
                pressAction: header.menuAction
            }

            Row {
                anchors.right: parent.right
                spacing: 8

                Rectangle {
                    objectName: "connectionBadge"
                    width: 44
                    height: 44
                    radius: 16
                    color: headerModel.badgeBackground
                    border.width: 1
                    border.color: headerModel.badgeBorder

                    TintedIcon {
                        objectName: "connectionBadgeIcon"
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        sourceSize.width: 22
                        sourceSize.height: 22
                        source: headerModel.badgeIcon
                        color: headerModel.badgeColor
                    }
                }

                HeaderButton {
                    objectName: "themeToggle"
                    text: headerModel.themeToggleLabel
                    iconSource: headerModel.themeToggleIcon
                    pressAction: () => headerModel.toggleTheme()
                }
            }
        }

        Item {
            width: parent.width
            height: Math.max(logo.height, titles.implicitHeight)

            BrandLogo {
                id: logo
                anchors.verticalCenter: parent.verticalCenter
                size: 58
                radius: 19
            }

            Column {
                id: titles
                anchors.left: logo.right
                anchors.leftMargin: 14
                anchors.right: search.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter

                Text {
                    textFormat: Text.PlainText
                    objectName: "homeTitle"
                    width: parent.width
                    height: 40
                    text: headerModel.title
                    color: AppTheme.scheme.onSurface
                    font.pixelSize: 31
                    font.weight: 900
                    // One line that scales down to fit.
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 12
                    maximumLineCount: 1
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: Text.AlignLeft
                }

                Text {
                    textFormat: Text.PlainText
                    objectName: "homeSubtitle"
                    width: parent.width
                    text: headerModel.subtitle
                    color: AppTheme.scheme.onSurfaceVariant
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    font.weight: 700
                }
            }

            HeaderButton {
                id: search
                objectName: "catalog-search-open"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: headerModel.searchLabel
                iconSource: "icons/search.svg"
                pressAction: header.searchAction
            }
        }
    }
}
