// Enter and Return activate the focused button as Space does. The controls of this Qt take only
// Space (and Select), yet a keyboard user presses Enter on the control they reached; one filter
// for the whole application gives every button, tool button and menu item of every page the same
// keys, whichever page made it.
#pragma once

class QCoreApplication;

namespace solv::ui {

// Once per process, before any page is shown; later calls do nothing.
void activateButtonsByEnter(QCoreApplication& app);

}  // namespace solv::ui
