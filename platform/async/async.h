// The recurring asynchronous shapes of the application, over QCoro tasks.
#pragma once

#include "platform/async/detach.h"
#include "platform/async/first_value.h"
#include "platform/async/observable_value.h"
#include "platform/async/promise.h"
#include "platform/async/serial_chain.h"
#include "platform/async/single_flight.h"
#include "platform/async/staleness.h"
#include "platform/async/stream.h"
#include "platform/async/timeout.h"
