import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Solvantine.Ui

// The application's filled action button. Without a press action it is disabled: it takes no
// focus, clicks or keys. Colours come from ViewHelpers.focusActionButtonColors.
T.Button {
    id: control

    property string label
    property string subtitle
    // Shown in place of an icon when icon.name and icon.source are empty.
    property string iconGlyph
    // A function run on a click, or on Enter or Space while focused; null disables the button.
    property var pressAction: null

    readonly property bool hasPressAction: typeof pressAction === "function"
    readonly property bool subtitleShown: subtitle.trim().length > 0
    readonly property focusActionButtonColors colors: ViewHelpers.focusActionButtonColors(enabled, highlighted, hovered, visualFocus)

    enabled: hasPressAction
    text: label
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    spacing: 11
    leftPadding: 18
    rightPadding: 18
    topPadding: 14
    bottomPadding: 14
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    function runPressAction() {
        if (enabled && hasPressAction)
            pressAction.call(null)
    }

    // Space is handled by the button itself and ends in clicked().
    onClicked: runPressAction()
    Keys.onPressed: (event) => {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !event.isAutoRepeat) {
            event.accepted = true
            control.runPressAction()
        }
    }

    contentItem: Content {
        label: control.label
        subtitle: control.subtitle
        subtitleShown: control.subtitleShown
        iconName: control.icon.name
        iconSource: control.icon.source
        iconGlyph: control.iconGlyph
        spacing: control.spacing
        colors: control.colors
    }

    background: Rectangle {
        objectName: "background"
        implicitHeight: 56
        radius: 15
        color: control.colors.background
        border.width: control.colors.borderWidth
        border.color: control.colors.borderColor

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.colors.foreground
            opacity: control.down ? 0.1 : 0
        }
    }

    // Icon, then label over subtitle; centred, eliding when the button is narrow.
    component Content: Item {
        id: content

        property string label
        property string subtitle
        property bool subtitleShown
        property string iconName
        property url iconSource
        property string iconGlyph
        property real spacing
        property focusActionButtonColors colors

        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        RowLayout {
            id: row
            anchors.centerIn: parent
            width: Math.min(parent.width, implicitWidth)
            spacing: content.spacing

            Item {
                id: iconBox
                readonly property bool hasImage: content.iconName !== "" || String(content.iconSource) !== ""
                visible: hasImage || content.iconGlyph !== ""
                implicitWidth: 22
                implicitHeight: 22

                TintedIcon {
                    anchors.fill: parent
                    visible: iconBox.hasImage
                    name: content.iconName
                    source: content.iconSource
                    sourceSize.width: 22
                    sourceSize.height: 22
                    color: content.colors.foreground
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: !iconBox.hasImage
                    text: content.iconGlyph
                    color: content.colors.foreground
                    font.pixelSize: 22
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0

                Text {
                    textFormat: Text.PlainText
                    readonly property textStyle textStyle: ViewHelpers.textStyle(text, 14, 700)
                    objectName: "label"
                    Layout.fillWidth: true
                    text: content.label
                    color: content.colors.foreground
                    elide: Text.ElideRight
                    font.pixelSize: textStyle.fontSize
                    font.weight: textStyle.fontWeight
                    lineHeightMode: textStyle.hasLineHeight ? Text.FixedHeight : Text.ProportionalHeight
                    lineHeight: textStyle.hasLineHeight ? textStyle.lineHeightPixels : 1.0
                }
                Text {
                    textFormat: Text.PlainText
                    readonly property textStyle textStyle: ViewHelpers.textStyle(text, 11, 500, 1.35)
                    objectName: "subtitle"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    visible: content.subtitleShown
                    text: content.subtitle
                    color: content.colors.subtitleColor
                    elide: Text.ElideRight
                    font.pixelSize: textStyle.fontSize
                    font.weight: textStyle.fontWeight
                    lineHeightMode: textStyle.hasLineHeight ? Text.FixedHeight : Text.ProportionalHeight
                    lineHeight: textStyle.hasLineHeight ? textStyle.lineHeightPixels : 1.0
                }
            }
        }
    }
}
