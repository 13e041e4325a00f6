// The Telegram helper's session as a whole: the native one, the stored one and the helper process.
#pragma once

#include <QCoroTask>

namespace solv::services {

// Raised by every reset. A helper login call notes it before it waits and gives up when it
// changed, or when a reset is under way.
int helperSessionGeneration();
bool helperSessionResetting();

// Clears the native session and the stored session and stops the helper. Every step runs even when
// an earlier one failed; the error of the last failing step is reported.
QCoro::Task<void> resetHelperSession();

}  // namespace solv::services
