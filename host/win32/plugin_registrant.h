#pragma once

#include "platform/engine/engine_c_api.h"

namespace solv::host {

// Registers the plug-ins with the engine, in their fixed order. A plug-in library that is missing
// (or lacks its registration function) registers nothing at all: each missing one gets a line on
// standard error, and the answer is false, so the start fails as it would for a missing import.
bool registerPlugIns(SolvEngineRef engine);

}  // namespace solv::host
