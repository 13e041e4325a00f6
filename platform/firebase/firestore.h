// Cloud Firestore over REST: document reads, write batches, ordered collection queries and live
// snapshots by polling. Every request carries the signed-in user's ID token.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

#include "platform/async/stream.h"
#include "platform/firebase/firebase_core.h"
#include "platform/firebase/firestore_values.h"

namespace solv::firebase {

class FirebaseFirestore;
class CollectionReference;

// serverAndCache reads the server and answers from this process's cache when the server cannot
// be reached; cache answers from the cache alone, without a request.
enum class Source { serverAndCache, server, cache };

struct SetOptions {
    bool merge = false;
};

struct DocumentSnapshot {
    QString id;
    QString path;
    bool exists = false;
    QVariantMap data;  // empty when the document does not exist
    bool fromCache = false;

    friend bool operator==(const DocumentSnapshot&, const DocumentSnapshot&) = default;
};

struct QuerySnapshot {
    QList<DocumentSnapshot> docs;
    bool fromCache = false;

    friend bool operator==(const QuerySnapshot&, const QuerySnapshot&) = default;
};

// References are small values; copies may outlive the calls that made them. A reference made by
// a null instance answers every call with FirebaseException "failed-precondition".
class DocumentReference {
public:
    DocumentReference() = default;

    FirebaseFirestore* firestore() const { return firestore_; }
    QString id() const;
    const QString& path() const { return path_; }
    CollectionReference parent() const;
    CollectionReference collection(const QString& relativePath) const;

    // A document the server does not have is a snapshot with exists false, not an error.
    // Throws FirebaseException ("unavailable", "permission-denied", ...).
    QCoro::Task<DocumentSnapshot> get(Source source = Source::serverAndCache) const;

    // Polls the server while someone listens: the first result, then each change. A failed poll
    // is delivered as a stream error and polling goes on.
    async::Stream<DocumentSnapshot> snapshots() const;

    friend bool operator==(const DocumentReference&, const DocumentReference&) = default;

private:
    friend class FirebaseFirestore;
    friend class CollectionReference;
    DocumentReference(FirebaseFirestore* firestore, QString path)
        : firestore_(firestore), path_(std::move(path)) {}
    FirebaseFirestore* firestore_ = nullptr;
    QString path_;
};

class Query {
public:
    struct Order {
        QString field;  // a field path: dot-separated names
        bool descending = false;
        friend bool operator==(const Order&, const Order&) = default;
    };

    Query() = default;

    FirebaseFirestore* firestore() const { return firestore_; }
    Query orderBy(const QString& fieldPath, bool descending = false) const;
    // A limit of zero answers no documents.
    Query limit(int count) const;

    // Documents without every ordered field are left out, as the service does.
    QCoro::Task<QuerySnapshot> get(Source source = Source::serverAndCache) const;
    async::Stream<QuerySnapshot> snapshots() const;

protected:
    Query(FirebaseFirestore* firestore, QString collectionPath)
        : firestore_(firestore), collectionPath_(std::move(collectionPath)) {}
    FirebaseFirestore* firestore_ = nullptr;
    QString collectionPath_;
    QList<Order> orders_;
    std::optional<int> limit_;

    friend class FirebaseFirestore;
};

class CollectionReference : public Query {
public:
    CollectionReference() = default;

    QString id() const;
    const QString& path() const { return collectionPath_; }
    DocumentReference doc(const QString& documentId) const;

private:
    friend class FirebaseFirestore;
    friend class DocumentReference;
    CollectionReference(FirebaseFirestore* firestore, QString path) : Query(firestore, std::move(path)) {}
};

// Writes that commit together or not at all. A batch is single-use.
class WriteBatch {
public:
    // Without merge the document becomes `data`; with merge only the fields named in `data` change
    // (nested maps merge field by field) and the document is created when missing.
    WriteBatch& set(const DocumentReference& document, const QVariantMap& data, SetOptions options = {});
    // Keys are field paths ("a.b" names field b of map a); the document must exist.
    WriteBatch& update(const DocumentReference& document, const QVariantMap& data);
    // Throws FirebaseException; on any error nothing was written.
    QCoro::Task<void> commit();

private:
    friend class FirebaseFirestore;
    explicit WriteBatch(FirebaseFirestore* firestore) : firestore_(firestore) {}

    struct Write {
        QString path;
        QVariantMap fields;
        std::optional<QList<QStringList>> mask;  // field paths as name segments
        bool mustExist = false;
    };
    FirebaseFirestore* firestore_ = nullptr;
    QList<Write> writes_;
    bool committed_ = false;
};

// Process-wide per app; works on the UI thread's event loop.
class FirebaseFirestore {
public:
    static FirebaseFirestore* instanceFor(FirebaseApp* app);
    // The instance of the default app; null when it is not initialised.
    static FirebaseFirestore* instance();
    ~FirebaseFirestore();

    FirebaseApp* app() const;

    // Paths are slash-separated: an even number of segments names a document, an odd one a
    // collection. A malformed path throws FirebaseException "invalid-argument".
    DocumentReference doc(const QString& path);
    CollectionReference collection(const QString& path);
    WriteBatch batch();

    // How often live snapshots poll (default 10 s); applies from each stream's next poll.
    std::chrono::milliseconds pollInterval() const;
    void setPollInterval(std::chrono::milliseconds interval);
    // The longest wait for one reply (default 30 s); a slower reply fails with "deadline-exceeded".
    std::chrono::milliseconds requestTimeout() const;
    void setRequestTimeout(std::chrono::milliseconds timeout);

    // "projects/<id>/databases/(default)/documents"
    QString databaseRoot() const;

    struct Private;  // internal

private:
    explicit FirebaseFirestore(FirebaseApp* app);
    std::shared_ptr<Private> d;
    friend class DocumentReference;
    friend class Query;
    friend class WriteBatch;
};

}  // namespace solv::firebase
