#include "platform/secrets/sealed_file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <memory>
#include <optional>

#include "platform/secrets/user_key.h"
#include "platform/system/private_file.h"

namespace solv::secrets {

namespace {

constexpr char kVersion = 1;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
constexpr qsizetype kOverhead = 1 + kNonceBytes + kTagBytes;

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// One AES-256-GCM pass over `input` into `output` (of the same size). The tag is written when
// sealing and checked when opening; the version byte and `context` are authenticated.
bool runCipher(bool seal, const UserKey& key, const char* nonce, QByteArrayView context, QByteArrayView input,
               char* output, char* tag) {
    const std::unique_ptr<EVP_CIPHER_CTX, ContextFree> cipher(EVP_CIPHER_CTX_new());
    const auto bytes = [](auto* data) { return reinterpret_cast<unsigned char*>(const_cast<char*>(data)); };
    int length = 0;
    if (!cipher || !key.isValid() || input.size() > 0x7fffff00 || context.size() > 0x7fffff00 ||
        EVP_CipherInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, seal ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_CipherInit_ex(cipher.get(), nullptr, nullptr, bytes(key.bytes().constData()), bytes(nonce), -1) !=
            1) {
        return false;
    }
    const char version = kVersion;
    if (EVP_CipherUpdate(cipher.get(), nullptr, &length, bytes(&version), 1) != 1 ||
        (!context.isEmpty() &&
         EVP_CipherUpdate(cipher.get(), nullptr, &length, bytes(context.data()), int(context.size())) != 1)) {
        return false;
    }
    if (!input.isEmpty() &&
        EVP_CipherUpdate(cipher.get(), bytes(output), &length, bytes(input.data()), int(input.size())) != 1) {
        return false;
    }
    if (!seal && EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) != 1) return false;
    if (EVP_CipherFinal_ex(cipher.get(), bytes(output) + input.size(), &length) != 1) return false;
    return !seal || EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) == 1;
}

void wipe(QByteArray& bytes) {
    if (bytes.isDetached()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// The whole file, read without following a link; none for anything but a regular file of at
// most `maxBytes`. `missing` tells an absent file from an unusable one.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, bool& missing) {
    missing = false;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        return std::nullopt;
    }
    QFile file;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) return std::nullopt;
    return bytes;
}

}  // namespace

SealedRead readSealedFile(const QString& path, QByteArrayView context, qint64 maxBytes, QByteArray& content) {
    wipe(content);
    bool missing = false;
    std::optional<QByteArray> blob = readRegularFile(path, maxBytes, missing);
    if (!blob) return missing ? SealedRead::absent : SealedRead::damaged;
    if (blob->size() < kOverhead || blob->at(0) != kVersion) return SealedRead::damaged;
    UserKey key;
    switch (loadUserKey(false, key)) {
        case KeyState::found:
            break;
        case KeyState::missing:
            return SealedRead::damaged;  // no key can ever open it again
        case KeyState::unavailable:
            return SealedRead::unavailable;
    }
    const qsizetype textSize = blob->size() - kOverhead;
    QByteArray plain(textSize, Qt::Uninitialized);
    char* nonce = blob->data() + 1;
    if (!runCipher(false, key, nonce, context, QByteArrayView(nonce + kNonceBytes, textSize), plain.data(),
                   nonce + kNonceBytes + textSize)) {
        wipe(plain);  // no unauthenticated byte survives
        return SealedRead::damaged;
    }
    content = std::move(plain);
    return SealedRead::opened;
}

bool writeSealedFile(const QString& path, QByteArrayView content, QByteArrayView context) {
    UserKey key;
    if (loadUserKey(true, key) != KeyState::found) return false;
    QByteArray blob(kOverhead + content.size(), Qt::Uninitialized);
    blob[0] = kVersion;
    char* nonce = blob.data() + 1;
    char* sealed = nonce + kNonceBytes;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce), kNonceBytes) != 1 ||
        !runCipher(true, key, nonce, context, content, sealed, sealed + content.size())) {
        return false;
    }
    return system::writePrivateFile(path, blob);
}

}  // namespace solv::secrets
