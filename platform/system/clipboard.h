// Plain-text access to the system clipboard.
#pragma once

#include <QString>

namespace solv::system {

// Both need a QGuiApplication; without one, copyText does nothing and clipboardText answers "".
void copyText(const QString& text);
QString clipboardText();

}  // namespace solv::system
