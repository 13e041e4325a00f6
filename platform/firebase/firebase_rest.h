// Shared by the authentication and Firestore clients: how REST failures become FirebaseException.
// Texts come from fixed wording or from the service's own message, never from URLs, headers or
// tokens.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/firebase/firebase_core.h"
#include "platform/http/http_client.h"

namespace solv::firebase::rest {

// The REST error object {"error": {"code", "message", "status"}}, as far as it is present.
struct ErrorBody {
    int code = 0;
    QString message;
    QString status;
    QString reason;  // the first "reason" found in "details" or "errors"
};
ErrorBody parseErrorBody(const QByteArray& body);

// Authentication: "network-request-failed" for transport failures, the REST message code
// (TOKEN_EXPIRED, USER_DISABLED, ...) mapped to its client code otherwise.
FirebaseException authTransportFailure(const http::HttpException& error);
FirebaseException authStatusFailure(int httpStatus, const QByteArray& body);
// Codes of a refresh the service refused for good: the user has to sign in again.
bool isRefusedRefresh(const QString& code);

// Firestore: the REST status ("PERMISSION_DENIED") as its code ("permission-denied"), else the
// HTTP status's. `secret` (the bearer token) is removed from any text taken from the reply.
FirebaseException firestoreTransportFailure(const http::HttpException& error);
FirebaseException firestoreStatusFailure(int httpStatus, const QByteArray& body, const QString& secret);

}  // namespace solv::firebase::rest
