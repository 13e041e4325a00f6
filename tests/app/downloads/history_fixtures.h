// A vault folder on disk, the preferences it is listed in, and a bridge that only opens leases
// and converts plain files: what the history, the linker and their screens need.
#pragma once

#include "app/downloads/saved_download_history.h"
#include "platform/async/promise.h"
#include "platform/preferences/preferences_store.h"
#include "tests/support/coro_wait.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <stdexcept>

namespace solv::downloads::testing {

inline QByteArray vaultBytes(qint64 size) {
    QByteArray bytes("VESK\x01\x02\x00\x01", 8);
    bytes.append(QByteArray(qMax<qint64>(0, size - bytes.size()), 'x'));
    return bytes.left(size);
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("test file could not be written");
}

class FakeVaultBridge final : public VaultBridge {
public:
    QStringList opened;
    QStringList migrated;
    int closes = 0;
    QSet<QString> unverifiable;  // "/play" fails as the bridge's HTTP failure
    QSet<QString> broken;        // "/play" fails otherwise
    bool failMigration = false;
    // While set, conversions wait for it.
    std::optional<async::Promise<void>> migrationGate;

    QCoro::Task<std::shared_ptr<media::VaultPlaybackLease>> openPlaybackLease(QString vaultPath) override {
        opened.append(vaultPath);
        if (unverifiable.contains(vaultPath)) throw ProtectedVideoVerificationException();
        if (broken.contains(vaultPath)) throw VaultBridgeException("Protected storage returned an invalid response.");
        co_return std::make_shared<media::VaultPlaybackLease>(QStringLiteral("http://127.0.0.1:9/lease"),
                                                       [this]() -> QCoro::Task<void> {
                                                           ++closes;
                                                           co_return;
                                                       });
    }

    // Seals the plain file into its ".vesk" sibling and removes it.
    QCoro::Task<QString> migrateToVault(QString plainPath) override {
        migrated.append(plainPath);
        if (migrationGate) co_await migrationGate->wait();
        if (failMigration) throw ProtectedVideoVerificationException();
        const QString target = plainPath.left(plainPath.lastIndexOf(u'.')) + QStringLiteral(".vesk");
        if (QFile::exists(plainPath)) {
            writeFile(target, vaultBytes(QFileInfo(plainPath).size() + 64));
            QFile::remove(plainPath);
        }
        co_return target;
    }

    QCoro::Task<QString> baseUrl() override { throw unused(); }
    QCoro::Task<QVariantMap> call(QString, QVariantMap) override { throw unused(); }
    QCoro::Task<qint64> append(QString, QString, QByteArray, bool) override { throw unused(); }
    QCoro::Task<std::optional<VaultStreamInfo>> streamInfo(QString, QString) override { throw unused(); }
    QCoro::Task<qint64> partInfo(QString, QString) override { throw unused(); }
    QCoro::Task<qint64> openStream(QString, QString, qint64, QString, QString) override { throw unused(); }
    QCoro::Task<qint64> finishStream(QString, QString) override { throw unused(); }
    QCoro::Task<void> removeStream(QString, QString) override { throw unused(); }
    QCoro::Task<qint64> seal(QStringList, QString, QString, qint64) override { throw unused(); }
    QCoro::Task<void> cancel(QString) override { throw unused(); }

private:
    static std::logic_error unused() { return std::logic_error("not used by the history"); }
};

// A temporary vault folder ("Solvantine" inside the temporary folder), the preferences file beside
// it and a history over both.
struct VaultFixture {
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("Solvantine"));
    // Kept on disk by the store, as the application keeps it.
    preferences::PreferencesStore store{root.filePath(QStringLiteral("prefs.json")), {},
                                        {QString::fromLatin1(kDownloadHistoryKey)}};
    FakeVaultBridge bridge;
    SavedDownloadHistory history{store, bridge, [this] { return folder; }};

    VaultFixture() { QDir().mkpath(folder); }

    QString vaultPath(const QString& name) const { return folder + u'/' + name; }
    // A vault file of `size` bytes in the folder; answers its path.
    QString vaultFile(const QString& name, qint64 size = 5000) const {
        const QString path = vaultPath(name);
        writeFile(path, vaultBytes(size));
        return path;
    }
    QStringList stored() const {
        return store.getStringList(QString::fromLatin1(kDownloadHistoryKey)).value_or(QStringList{});
    }
    void setStored(const QStringList& elements) {
        if (!solv::testing::waitFor(store.setStringList(QString::fromLatin1(kDownloadHistoryKey), elements)))
            throw std::runtime_error("history could not be stored");
    }
};

inline SavedDownload savedRecord(const QString& title, const QString& path, const QDateTime& savedAt = {}) {
    SavedDownload record;
    record.source.title = title;
    record.path = path;
    record.savedAt = savedAt.isValid() ? savedAt : QDateTime(QDate(2026, 5, 1), QTime(12, 0));
    return record;
}

}  // namespace solv::downloads::testing
