// Cases about unreadable files and read-only folders prove nothing for root, whose capabilities
// pass every file permission check, and tests run as root in CI. Such a test program gives up
// those capabilities before its cases run, so its files' modes hold it as they hold any user. It
// keeps its user id: the Secret Service of the test session answers only that user.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace solv::testing {

// Takes CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from the calling thread for good (threads it
// starts afterwards inherit that); nothing for a user without them. Call it before the program
// starts other threads. False when the capabilities could not be given up.
inline bool holdToFileModes() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        __user_cap_data_struct& set = data[CAP_TO_INDEX(capability)];
        set.effective &= ~CAP_TO_MASK(capability);
        set.permitted &= ~CAP_TO_MASK(capability);
        set.inheritable &= ~CAP_TO_MASK(capability);
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace solv::testing
