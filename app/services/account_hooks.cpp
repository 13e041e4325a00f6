/*
 * Hands out one process-wide AccountHooks, built empty on first use.
 */
#include "app/services/account_hooks.h"

namespace solv::services {

AccountHooks& accountHooks() {
    static AccountHooks hooks;
    return hooks;
}

}  // namespace solv::services
