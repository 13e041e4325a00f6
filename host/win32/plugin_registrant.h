#pragma once

#include "platform/engine/engine_c_api.h"

namespace solv::host {

// Registers the plug-ins with the engine, in their fixed order.
void registerPlugIns(SolvEngineRef engine);

}  // namespace solv::host
