// Loads as libmpv.so.2 but has none of the functions the player calls.
extern "C" __attribute__((visibility("default"))) unsigned long mpv_client_api_version() {
    return 2UL << 16;
}
