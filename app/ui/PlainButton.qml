import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A button of the style whose label (and icon, when it has one) is drawn by a plain text item:
// the style's own label reads markup.
Button {
    id: control

    // Labels read as written, as everywhere in the application.
    font.capitalization: Font.MixedCase

    // The style's colour for the label; a page may give its own.
    property color labelColor: !control.enabled ? control.Material.hintTextColor
        : control.flat && control.highlighted ? control.Material.accentColor
        : control.highlighted ? control.Material.primaryHighlightedTextColor
        : control.Material.foreground

    contentItem: PlainButtonContent {
        button: control
        color: control.labelColor
    }
}
