import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Solvantine.Ui

// The app bar of the catalogue's grid pages: a way back and the page's title.
ToolBar {
    id: bar

    // The page this bar closes.
    required property Item page
    property string title

    function close() {
        const view = bar.page.StackView.view
        if (view && bar.page.StackView.index > 0) view.pop(view.get(bar.page.StackView.index - 1))
    }

    implicitHeight: 56
    background: Rectangle { color: AppTheme.pageBackground }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 12
        spacing: 4

        ToolButton {
            id: backButton
            objectName: "pageBack"
            Accessible.name: qsTr("Back")
            PlainToolTip { visible: backButton.hovered; text: qsTr("Back") }
            onClicked: bar.close()
            contentItem: TintedIcon {
                source: "icons/arrow_back.svg"
                sourceSize.width: 24
                sourceSize.height: 24
                color: AppTheme.scheme.onSurface
            }
        }

        Text {
            textFormat: Text.PlainText
            readonly property textStyle textStyle: ViewHelpers.textStyle(text, 22, 700)
            objectName: "pageTitle"
            Layout.fillWidth: true
            text: bar.title
            color: AppTheme.scheme.onSurface
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: textStyle.fontSize
            font.weight: textStyle.fontWeight
            lineHeightMode: textStyle.hasLineHeight ? Text.FixedHeight : Text.ProportionalHeight
            lineHeight: textStyle.hasLineHeight ? textStyle.lineHeightPixels : 1.0
        }
    }
}
