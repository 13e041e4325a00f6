import QtQuick
import QtQuick.Controls.impl as Impl

// An icon drawn in one colour (source, color, sourceSize; name for a theme icon). Qt Quick has
// no public tinted image, so this is the only file that reaches into the controls' private module.
// The icon is the root object, so a relative source resolves against the file that sets it.
Impl.IconImage {
}
