// GLib's headers come before Qt's, whose keyword macros would otherwise rename their members.
#include <libsecret/secret.h>

#include "platform/secrets/user_key.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QMutex>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/secrets/secret_libraries.h"

namespace solv::secrets {

namespace {

// The item the host stores; its name and attribute are not secret.
constexpr const char* kSchemaName = "com.solvantine.HostKey";
constexpr const char* kPurposeAttribute = "purpose";
constexpr const char* kItemLabel = "Solvantine protected storage key";
// The host's lock against two makers of the key; it waits as long.
constexpr const char* kMakerLockName = "Solvantine.HostKey";
constexpr std::chrono::milliseconds kMakerLockWait{5000};

QMutex settingsMutex;
KeySettings& storedSettings() {
    static KeySettings settings;
    return settings;
}

const SecretSchema* keySchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = kSchemaName;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {kPurposeAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// GLib, given no bus address, tries an X11 autolaunch that leaves a bus behind; without an
// address or a bus socket in the runtime folder there is no Secret Service to ask.
bool sessionBusKnown() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat info {};
    return QDir::isAbsolutePath(runtime) &&
           ::stat(QFile::encodeName(runtime + QStringLiteral("/bus")).constData(), &info) == 0 &&
           S_ISSOCK(info.st_mode);
}

// Cancels a blocking libsecret call when its time is up, so a stuck service or an unanswered
// prompt holds the caller for the time-out at most.
class Watchdog {
public:
    Watchdog(GCancellable* cancellable, std::chrono::milliseconds timeout)
        : thread_([cancellable, timeout, this] {
              std::unique_lock lock(mutex_);
              if (!wake_.wait_for(lock, timeout, [this] { return finished_; }))
                  g_cancellable_cancel(cancellable);
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    std::thread thread_;  // last: it starts once the members it reads exist
};

struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// The item's attributes for libsecret's calls that take a table.
std::unique_ptr<GHashTable, TableUnref> purposeAttributes(const QByteArray& purpose) {
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup(kPurposeAttribute), g_strdup(purpose.constData()));
    return std::unique_ptr<GHashTable, TableUnref>(attributes);
}

template <typename Call>
auto withDeadline(std::chrono::milliseconds timeout, Call call) {
    GCancellable* cancellable = g_cancellable_new();
    GError* error = nullptr;
    auto result = [&] {
        const Watchdog watchdog(cancellable, timeout);
        return call(cancellable, &error);
    }();
    g_object_unref(cancellable);
    const bool failed = error != nullptr;
    if (error) g_error_free(error);
    return std::make_pair(result, failed);
}

KeyState lookUp(const KeySettings& settings, UserKey& key) {
    key.clear();
    if (!sessionBusKnown()) return KeyState::unavailable;
    const auto attributes = purposeAttributes(settings.purpose.toUtf8());
    // Non-pageable memory that secret_password_free zeroes.
    const auto [secret,
                failed] = withDeadline(settings.timeout, [&](GCancellable* cancellable, GError** error) {
        return secret_password_lookupv_nonpageable_sync(keySchema(), attributes.get(), cancellable, error);
    });
    if (failed) {
        if (secret) secret_password_free(secret);
        return KeyState::unavailable;
    }
    if (!secret) return KeyState::missing;
    const QByteArray text = QByteArray::fromRawData(secret, qsizetype(qstrlen(secret)));
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Only the canonical text of 32 bytes: a damaged item never passes for a key, and never
    // makes way for a new one, which would lose every file the old one sealed.
    const bool valid =
        decoded && decoded.decoded.size() == kUserKeyBytes && decoded.decoded.toBase64() == text;
    secret_password_free(secret);
    if (!valid) {
        OPENSSL_cleanse(decoded.decoded.data(), size_t(decoded.decoded.size()));
        return KeyState::unavailable;
    }
    key.set(std::move(decoded.decoded));
    return KeyState::found;
}

// The host's cross-process lock file: in the runtime folder, else in its storage folder.
QString makerLockPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime))
        return runtime + u'/' + QLatin1String(kMakerLockName) + QStringLiteral(".lock");
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(dataHome)) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = dataHome + QStringLiteral("/Solvantine");
    if (!QDir().mkpath(folder)) return {};
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder + QStringLiteral("/.") + QLatin1String(kMakerLockName) + QStringLiteral(".lock");
}

// Held from a successful acquire until destruction.
class MakerLock {
public:
    ~MakerLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool acquire() {
        const QString path = makerLockPath();
        if (path.isEmpty()) return false;
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + kMakerLockWait;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EINTR && (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    int fd_ = -1;
};

bool makeKey(const KeySettings& settings, UserKey& key) {
    QByteArray fresh(kUserKeyBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), int(fresh.size())) != 1) return false;
    QByteArray text = fresh.toBase64();
    OPENSSL_cleanse(fresh.data(), size_t(fresh.size()));
    const auto attributes = purposeAttributes(settings.purpose.toUtf8());
    const auto [stored, failed] =
        withDeadline(settings.timeout, [&](GCancellable* cancellable, GError** error) {
            return secret_password_storev_sync(keySchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                               kItemLabel, text.constData(), cancellable, error);
        });
    OPENSSL_cleanse(text.data(), size_t(text.size()));
    // What the service holds seals the files, whatever was sent.
    return stored && !failed && lookUp(settings, key) == KeyState::found;
}

}  // namespace

KeySettings keySettings() {
    const QMutexLocker lock(&settingsMutex);
    return storedSettings();
}

void setKeySettings(const KeySettings& settings) {
    const QMutexLocker lock(&settingsMutex);
    storedSettings() = settings;
}

void UserKey::set(QByteArray bytes) {
    clear();
    bytes_ = std::move(bytes);
}

void UserKey::clear() {
    // Only a buffer of its own: writing to a shared one would copy it first.
    if (bytes_.isDetached()) OPENSSL_cleanse(bytes_.data(), size_t(bytes_.size()));
    bytes_.clear();
}

KeyState loadUserKey(bool create, UserKey& key) {
    key.clear();
    // Without libcrypto a key would open nothing, and a file it fails to open would pass for a
    // damaged one; the key is unavailable instead, as when the Secret Service does not answer.
    if (!secretLibrariesLoaded()) return KeyState::unavailable;
    const KeySettings settings = keySettings();
    const KeyState state = lookUp(settings, key);
    if (state != KeyState::missing || !create) return state;
    MakerLock lock;
    if (!lock.acquire()) return KeyState::unavailable;
    // Another process may have made it while this one waited.
    const KeyState again = lookUp(settings, key);
    if (again != KeyState::missing) return again;
    return makeKey(settings, key) ? KeyState::found : KeyState::unavailable;
}

}  // namespace solv::secrets
