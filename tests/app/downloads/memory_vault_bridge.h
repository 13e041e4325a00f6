// A bridge in the test's own process: stream state in memory, part files on disk at their part
// paths (the fetch looks for them there), finished vault files as the signature followed by the
// plain bytes. It records every call and can be told to fail the next calls of an endpoint.
#pragma once

#include "app/downloads/vault_bridge.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <stdexcept>

namespace solv::downloads::testing {

// Keeps the bridge's stream state in memory and part files on disk, and writes vault files as the
// signature followed by the plain bytes. Every endpoint call goes through `record`, so `calls`
// keeps the order of calls and `failNext` can make chosen calls throw.
class MemoryVaultBridge final : public VaultBridge {
public:
    // `expectedSize` is -1 when unknown. `validator` is whatever `openStream` was given and may be
    // empty.
    struct Stream {
        QByteArray data;
        qint64 expectedSize = -1;
        QString validator;
    };

    QHash<QString, Stream> streams;  // by part path
    QStringList calls;               // endpoint names in order
    QList<qsizetype> appendSizes;
    // Each failing call lowers the count, so a value of 2 for "/seal" fails two seals and lets the
    // third through.
    QHash<QString, int> failNext;    // endpoint → calls still to fail

    // The vault file's plain bytes; empty when it is no vault file of this bridge.
    static QByteArray plainBytes(const QString& vaultPath) {
        // A missing file, a file without the signature or a vault file with an empty payload all
        // answer an empty array.
        QFile file(vaultPath);
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray all = file.readAll();
        return all.startsWith(kSignature) ? all.mid(kSignature.size()) : QByteArray();
    }
    static QString sha256(const QByteArray& bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    QCoro::Task<QString> baseUrl() override { co_return QStringLiteral("http://127.0.0.1:1/memory"); }
    QCoro::Task<QVariantMap> call(QString endpoint, QVariantMap) override {
        record(endpoint);
        co_return QVariantMap{};
    }

    QCoro::Task<qint64> append(QString partPath, QString, QByteArray chunk, bool streamMode) override {
        record(streamMode ? QStringLiteral("/stream/append") : QStringLiteral("/part/append"));
        // Exactly 1 MiB is accepted; only larger chunks throw.
        if (chunk.size() > 1024 * 1024) throw std::invalid_argument("A protected chunk exceeds 1 MiB.");
        appendSizes.append(chunk.size());
        if (streamMode) {
            // Stream mode needs `openStream` first. The answer is the stream's total size after
            // this chunk.
            if (!streams.contains(partPath)) throw VaultBridgeException("no open stream");
            streams[partPath].data.append(chunk);
            co_return streams[partPath].data.size();
        }
        // Part mode appends to the real file at the part path, creating it if needed.
        QFile part(partPath);
        if (!part.open(QIODevice::Append)) throw std::runtime_error("part file not writable");
        part.write(chunk);
        co_return part.size();
    }

    QCoro::Task<std::optional<VaultStreamInfo>> streamInfo(QString partPath, QString) override {
        record(QStringLiteral("/stream/info"));
        // No stream yet means no stored state; the fetch treats this as nothing to resume.
        if (!streams.contains(partPath)) co_return std::nullopt;
        const Stream& stream = streams[partPath];
        co_return VaultStreamInfo{stream.data.size(), stream.expectedSize, stream.validator};
    }
    QCoro::Task<qint64> partInfo(QString partPath, QString) override {
        record(QStringLiteral("/part/info"));
        // A missing part file reports size 0.
        co_return QFile(partPath).size();
    }
    QCoro::Task<qint64> openStream(QString partPath, QString, qint64 expectedSize, QString, QString validator) override {
        record(QStringLiteral("/stream/open"));
        // `operator[]` creates the stream if absent but keeps any existing bytes. The returned
        // size is the offset to resume from.
        Stream& stream = streams[partPath];
        stream.expectedSize = expectedSize;
        stream.validator = validator;
        co_return stream.data.size();
    }
    QCoro::Task<qint64> finishStream(QString partPath, QString) override {
        record(QStringLiteral("/stream/finish"));
        // `take` both ends the stream and answers its bytes, or empty bytes if none was open.
        const QByteArray data = streams.take(partPath).data;
        // Drops the five-character ".part" suffix, so "film.vesk.part" becomes "film.vesk".
        writeVault(partPath.chopped(5), data);
        co_return data.size();
    }
    QCoro::Task<void> removeStream(QString partPath, QString) override {
        record(QStringLiteral("/stream/remove"));
        streams.remove(partPath);
        co_return;
    }
    QCoro::Task<qint64> seal(QStringList partPaths, QString targetPath, QString, qint64) override {
        record(QStringLiteral("/seal"));
        // Only the first part path is read; it is removed once its bytes are in the vault file.
        QFile part(partPaths.value(0));
        if (!part.open(QIODevice::ReadOnly)) throw std::runtime_error("no part file");
        const QByteArray data = part.readAll();
        part.remove();
        writeVault(targetPath, data);
        co_return data.size();
    }
    QCoro::Task<void> cancel(QString) override {
        record(QStringLiteral("/cancel"));
        co_return;
    }
    QCoro::Task<std::shared_ptr<media::VaultPlaybackLease>> openPlaybackLease(QString) override {
        throw std::logic_error("not used");
        co_return std::shared_ptr<media::VaultPlaybackLease>();
    }
    QCoro::Task<QString> migrateToVault(QString) override {
        throw std::logic_error("not used");
        co_return QString();
    }

private:
    static inline const QByteArray kSignature = QByteArray("VESK\x01\x02\x00\x01", 8);

    // The call is logged before the failure check, so a failed call still shows in `calls`.
    void record(const QString& endpoint) {
        calls.append(endpoint);
        if (failNext.value(endpoint) > 0) {
            --failNext[endpoint];
            throw ProtectedVideoVerificationException();
        }
    }
    static void writeVault(const QString& path, const QByteArray& data) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("vault file not writable");
        file.write(kSignature + data);
    }
};

}  // namespace solv::downloads::testing
