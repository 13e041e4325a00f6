// Loads as libcrypto.so.3 but has only a predictable RAND_bytes: none of it may be used.
#include <cstring>

extern "C" __attribute__((visibility("default"))) int RAND_bytes(unsigned char* out, int size) {
    std::memset(out, 0, size_t(size));
    return 1;
}
