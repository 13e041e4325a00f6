// The sealed-blob form shared by the host's protected files and the application's sealed files:
// secret buffers, random bytes, base64 and AES-256-GCM under the per-user key (user_key.h).
// Free of Qt, so the host's storage uses it as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace solv::secrets {

inline constexpr std::size_t kKeyBytes = 32;

// A byte buffer that is zeroed before it is released. Its size never grows after construction,
// so no copy of its contents is left behind by a reallocation.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes_(size) {}
    ~SecretBytes() { wipe(); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept;

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    // Zeroes the bytes past `size`, then drops them.
    void truncate(std::size_t size);
    void wipe();

private:
    std::vector<std::uint8_t> bytes_;
};

// Overwrites `size` bytes with zeros in a way the compiler keeps.
void wipeMemory(void* data, std::size_t size);

bool randomBytes(std::uint8_t* out, std::size_t size);

// Standard base64 with padding and no line breaks.
std::string base64Encode(const std::uint8_t* data, std::size_t size);
// Exactly `out.size()` bytes, strictly encoded; false for anything else.
bool base64DecodeExact(std::string_view text, SecretBytes& out);

// Blob: version byte 1, 12-byte random nonce, ciphertext, 16-byte tag. The version byte and
// `context` are authenticated, so a blob made for one purpose does not open for another. Files of
// this form exist on users' machines: the form never changes.
inline constexpr std::uint8_t kBlobVersion = 1;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kBlobOverhead = 1 + kNonceBytes + kTagBytes;

bool sealBlob(const SecretBytes& key, const std::uint8_t* plain, std::size_t size, std::string_view context,
              std::vector<std::uint8_t>& blob);
// On failure `plain` is empty: no unauthenticated byte survives.
bool openBlob(const SecretBytes& key, const std::uint8_t* blob, std::size_t size, std::string_view context,
              SecretBytes& plain);

}  // namespace solv::secrets
