#include <cstring>

#include "host/storage/host_storage.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace solv::host {

void wipeBytes(void* data, std::size_t size) {
    if (!data || !size) return;
#if defined(_WIN32)
    SecureZeroMemory(data, size);
#else
    // Not removed as a dead store, unlike memset before a free.
    explicit_bzero(data, size);
#endif
}

void wipeString(std::string& text) {
    // Zero the whole buffer, not only the characters in use: a shorter value may have replaced a
    // longer one in place.
    text.resize(text.capacity());
    wipeBytes(text.data(), text.size());
    text.clear();
}

}  // namespace solv::host
