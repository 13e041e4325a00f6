// The per-user key that protects the host's files, kept in the Secret Service.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "host/storage/linux/crypto.h"

namespace solv::host::linux_storage {

// The item's schema and attribute. They name the item; they are not secret.
inline constexpr const char* kHostKeySchema = "com.solvantine.HostKey";
inline constexpr const char* kHostKeyPurposeAttribute = "purpose";

enum class KeyLookup { found, missing, failed };

// Looks the key up under `purpose`; every call to the Secret Service ends within `timeout`.
KeyLookup lookupHostKey(const std::string& purpose, std::chrono::milliseconds timeout, SecretBytes& key);

// Stores fresh random bytes under `purpose` and reads them back. Callers hold a lock so that
// two processes never create a key for the same purpose at once.
bool createHostKey(const std::string& purpose, std::chrono::milliseconds timeout, SecretBytes& key);

}  // namespace solv::host::linux_storage
