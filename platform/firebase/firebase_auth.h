// Firebase Authentication over REST: anonymous users, ID tokens, the auth-state stream.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

#include "platform/async/stream.h"
#include "platform/firebase/firebase_core.h"

namespace solv::firebase {

struct User {
    QString uid;
    bool isAnonymous = true;

    friend bool operator==(const User&, const User&) = default;
};

// Every instance works on the UI thread's event loop. The signed-in user (with its tokens) is kept
// in a file of the application-support folder, readable by the user only and sealed under the
// per-user key of the Secret Service, so it survives restarts. A plain file of earlier versions is
// moved into the sealed one when an instance starts. Without the Secret Service a user signed in
// now is kept for this run only; nothing is written in the clear.
class FirebaseAuth {
public:
    // The process-wide instance of an app (created on first use, never released).
    static FirebaseAuth* instanceFor(FirebaseApp* app);
    // The instance of the default app; null when it is not initialised.
    static FirebaseAuth* instance();

    // A separate instance over the same stored user; for tests of what a new process sees.
    explicit FirebaseAuth(FirebaseApp* app);
    ~FirebaseAuth();
    FirebaseAuth(const FirebaseAuth&) = delete;
    FirebaseAuth& operator=(const FirebaseAuth&) = delete;

    FirebaseApp* app() const;
    std::optional<User> currentUser() const;

    // Every new listener first gets the current user (or none), from the event loop, then each
    // sign-in and sign-out. Token refreshes are not changes.
    async::Stream<std::optional<User>> authStateChanges() const;

    // An anonymous user already signed in is answered without a request; concurrent calls share
    // one sign-up. Throws FirebaseException ("network-request-failed", "invalid-api-key",
    // "operation-not-allowed", ...).
    QCoro::Task<User> signInAnonymously();

    // The current ID token, refreshed when forced or within five minutes of its expiry; concurrent
    // refreshes share one request. A refresh the service refuses for good (expired or revoked
    // refresh token, disabled or deleted user) signs the user out before it throws.
    // Throws FirebaseException "no-current-user" when nobody is signed in.
    QCoro::Task<QString> getIdToken(bool forceRefresh = false);

    // Forgets the user here and in the stored file. Throws FirebaseException when the stored file
    // cannot be removed (the user then stays signed in, so the next start agrees with this one).
    QCoro::Task<void> signOut();

    // Where the user is stored (sealed), where earlier versions kept it in the clear, and the
    // context the sealed file is authenticated with.
    QString storagePath() const;
    QString plainStoragePath() const;
    QByteArray storageContext() const;

    struct Private;  // internal

private:
    std::shared_ptr<Private> d;
};

}  // namespace solv::firebase
