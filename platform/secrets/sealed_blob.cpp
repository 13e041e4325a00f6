/*
 * Implements secret buffers, base64 and the sealed-blob format over OpenSSL. SecretBytes holds
 * keys and plain text and zeroes them on release. sealBlob and openBlob feed the version byte and
 * the context as authenticated data in the same order, so a blob opens only under the key and
 * context that sealed it.
 */
#include "platform/secrets/sealed_blob.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace solv::secrets {

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // The old contents are zeroed first; otherwise their buffer would be freed unwiped.
        wipe();
        bytes_ = std::move(other.bytes_);
    }
    return *this;
}

void SecretBytes::truncate(std::size_t size) {
    // Only shrinks; a shrinking resize keeps the buffer, so the zeroed tail is all that is
    // dropped.
    if (size >= bytes_.size()) return;
    wipeMemory(bytes_.data() + size, bytes_.size() - size);
    bytes_.resize(size);
}

void SecretBytes::wipe() {
    wipeMemory(bytes_.data(), bytes_.size());
    bytes_.clear();
}

void wipeMemory(void* data, std::size_t size) {
    // Not OPENSSL_cleanse: zeroing should not wait for libcrypto to be opened. explicit_bzero is
    // not removed as a dead store, unlike memset before a free.
    if (data && size) explicit_bzero(data, size);
}

bool randomBytes(std::uint8_t* out, std::size_t size) {
    // RAND_bytes takes an int, so larger requests fail instead of being truncated.
    return size <= 0x7fffffff && RAND_bytes(out, static_cast<int>(size)) == 1;
}

std::string base64Encode(const std::uint8_t* data, std::size_t size) {
    // EVP_EncodeBlock writes 4 characters per started 3-byte group, plus a NUL, so 5 bytes need 8
    // + 1. The resize drops the NUL. A negative result, such as the forwarder's -1 without
    // libcrypto, gives an empty string.
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, static_cast<int>(size));
    text.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return text;
}

bool base64DecodeExact(std::string_view text, SecretBytes& out) {
    const std::size_t size = out.size();
    // Example with out.size() 5: the text must be 8 characters and padding is 1, so only the last
    // character may be '=', and it must be.
    if (text.size() != 4 * ((size + 2) / 3)) return false;
    // EVP_DecodeBlock counts padding as zero bytes and accepts some sloppy input, so the padding
    // is checked here and the result must encode back to the same text.
    const std::size_t padding = (3 - size % 3) % 3;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool pad = i >= text.size() - padding;
        if ((text[i] == '=') != pad) return false;
    }
    // 8 characters decode to 6 bytes, counting the zero the padding stands for. That extra byte
    // must be zero, and re-encoding the first 5 must give the same text.
    SecretBytes decoded(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0 || static_cast<std::size_t>(n) != decoded.size()) return false;
    for (std::size_t i = size; i < decoded.size(); ++i) {
        if (decoded.data()[i] != 0) return false;
    }
    std::string check = base64Encode(decoded.data(), size);
    // The re-encoded copy is zeroed because it encodes the secret.
    const bool same = CRYPTO_memcmp(check.data(), text.data(), text.size()) == 0;
    wipeMemory(check.data(), check.size());
    if (!same) return false;
    // `out` is written only here, so a failed decode leaves it as it was.
    std::copy(decoded.data(), decoded.data() + size, out.data());
    return true;
}

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

bool addAuthenticatedData(EVP_CIPHER_CTX* ctx, std::string_view context) {
    int length = 0;
    // A null output pointer makes these updates authenticated data: the version byte, then the
    // context when there is one.
    const unsigned char version = kBlobVersion;
    if (EVP_CipherUpdate(ctx, nullptr, &length, &version, 1) != 1) return false;
    return context.empty() ||
           EVP_CipherUpdate(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(context.data()),
                            static_cast<int>(context.size())) == 1;
}

}  // namespace

bool sealBlob(const SecretBytes& key, const std::uint8_t* plain, std::size_t size, std::string_view context,
              std::vector<std::uint8_t>& blob) {
    blob.clear();
    // These limits keep every size cast to int below in range.
    if (key.size() != kKeyBytes || size > 0x7fffff00 || context.size() > 0x7fffff00) return false;
    std::vector<std::uint8_t> out(kBlobOverhead + size);
    out[0] = kBlobVersion;
    std::uint8_t* nonce = out.data() + 1;
    std::uint8_t* cipherText = nonce + kNonceBytes;
    std::uint8_t* tag = cipherText + size;
    // Each seal gets a fresh random nonce; without randomness nothing is sealed.
    if (!randomBytes(nonce, kNonceBytes)) return false;

    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // Each step runs only when the one before succeeded. The update is skipped for empty plain
    // text. GCM's final call writes no bytes, so reusing `length` as its offset is harmless.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
        !addAuthenticatedData(ctx.get(), context) ||
        (size > 0 && EVP_EncryptUpdate(ctx.get(), cipherText, &length, plain, static_cast<int>(size)) != 1) ||
        EVP_EncryptFinal_ex(ctx.get(), cipherText + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) != 1) {
        return false;
    }
    blob = std::move(out);
    return true;
}

bool openBlob(const SecretBytes& key, const std::uint8_t* blob, std::size_t size, std::string_view context,
              SecretBytes& plain) {
    plain.wipe();
    if (key.size() != kKeyBytes || size < kBlobOverhead || size > 0x7fffff00 || context.size() > 0x7fffff00 ||
        blob[0] != kBlobVersion) {
        return false;
    }
    const std::uint8_t* nonce = blob + 1;
    const std::uint8_t* cipherText = nonce + kNonceBytes;
    // Example: a 40-byte blob holds 40 - 29 = 11 bytes of cipher text, followed by the 16-byte
    // tag.
    const std::size_t textSize = size - kBlobOverhead;
    const std::uint8_t* tag = cipherText + textSize;

    SecretBytes out(textSize);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The expected tag must be set before EVP_DecryptFinal_ex, which checks it against the cipher
    // text and authenticated data and fails on a mismatch.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
        !addAuthenticatedData(ctx.get(), context) ||
        (textSize > 0 &&
         EVP_DecryptUpdate(ctx.get(), out.data(), &length, cipherText, static_cast<int>(textSize)) != 1) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, const_cast<std::uint8_t*>(tag)) !=
            1 ||
        EVP_DecryptFinal_ex(ctx.get(), out.data() + length, &finalLength) != 1) {
        return false;  // `out` is zeroed on the way out, so no unauthenticated bytes survive
    }
    plain = std::move(out);
    return true;
}

}  // namespace solv::secrets
