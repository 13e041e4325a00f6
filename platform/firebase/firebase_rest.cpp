/*
 * Turns failed REST calls into FirebaseException values with a client-style code and a readable
 * text. parseErrorBody reads the service's JSON error reply, and both status mappers start from
 * it. authStatusFailure takes the leading upper-case word of the message and looks it up in a
 * fixed table. firestoreStatusFailure prefers the reply's status name and falls back to the HTTP
 * status. The two transport mappers cover failures where no usable reply arrived, sorting them by
 * the HTTP client's error kind.
 */
#include "platform/firebase/firebase_rest.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace solv::firebase::rest {

namespace {

// Searches "details" before "errors" and returns the first non-empty "reason" of any entry, so a
// reason in "details" wins even when "errors" also has one. Absent lists and non-object entries
// add nothing, and no reason at all gives an empty string.
QString firstReason(const QJsonObject& error) {
    for (const char* listName : {"details", "errors"}) {
        for (const QJsonValue& entry : error.value(QLatin1String(listName)).toArray()) {
            const QString reason = entry.toObject().value(QLatin1String("reason")).toString();
            if (!reason.isEmpty()) return reason;
        }
    }
    return {};
}

// The leading code of an authentication message ("TOO_MANY_ATTEMPTS_TRY_LATER : Try again").
QString messageCode(const QString& message) {
    // The whole trimmed message must be an upper-case word of letters, digits or underscores,
    // optionally followed by a colon part. "TOO_MANY_ATTEMPTS_TRY_LATER : Try again" gives
    // "TOO_MANY_ATTEMPTS_TRY_LATER", while "API key not valid." has lower-case letters and gives
    // an empty string.
    static const QRegularExpression code(QStringLiteral("^([A-Z][A-Z0-9_]*)(\\s*:.*)?$"));
    const auto match = code.match(message.trimmed());
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

// A body that is not JSON, not an object or has no "error" member leaves every field at its
// default: code 0 and empty strings.
ErrorBody parseErrorBody(const QByteArray& body) {
    ErrorBody parsed;
    const QJsonValue root = QJsonDocument::fromJson(body).object().value(QLatin1String("error"));
    if (root.isObject()) {
        const QJsonObject error = root.toObject();
        parsed.code = error.value(QLatin1String("code")).toInt();
        parsed.message = error.value(QLatin1String("message")).toString();
        parsed.status = error.value(QLatin1String("status")).toString();
        parsed.reason = firstReason(error);
    } else if (root.isString()) {
        // The token endpoint's OAuth form: {"error": "invalid_grant", ...}.
        parsed.message = root.toString().toUpper();
    }
    return parsed;
}

// Cancellation keeps its own code, and an unreadable or oversized reply counts as a service fault.
// Every other kind of transport failure, timeouts included, is reported as a network failure.
FirebaseException authTransportFailure(const http::HttpException& error) {
    if (error.kind() == http::HttpErrorKind::Cancelled) {
        return FirebaseException(QStringLiteral("cancelled"), QStringLiteral("The request was cancelled."));
    }
    if (error.kind() == http::HttpErrorKind::InvalidResponse ||
        error.kind() == http::HttpErrorKind::BodyTooLarge) {
        return FirebaseException(QStringLiteral("internal-error"),
                                 QStringLiteral("The authentication service sent an unreadable reply."));
    }
    return FirebaseException(QStringLiteral("network-request-failed"),
                             QStringLiteral("A network error (such as timeout, interrupted connection or "
                                            "unreachable host) has occurred."));
}

FirebaseException authStatusFailure(int httpStatus, const QByteArray& body) {
    struct Known {
        const char* code;
        const char* text;
    };
    // Several service codes share one client code, such as INVALID_API_KEY and API_KEY_INVALID;
    // the table is static and built on first use.
    static const QHash<QString, Known> known{
        {QStringLiteral("INVALID_API_KEY"),
         {"invalid-api-key", "Your API key is invalid, please check you have copied it correctly."}},
        {QStringLiteral("API_KEY_INVALID"),
         {"invalid-api-key", "Your API key is invalid, please check you have copied it correctly."}},
        {QStringLiteral("TOKEN_EXPIRED"),
         {"user-token-expired", "The user's credential is no longer valid. The user must sign in again."}},
        {QStringLiteral("INVALID_REFRESH_TOKEN"),
         {"invalid-user-token", "The user's credential is no longer valid. The user must sign in again."}},
        {QStringLiteral("INVALID_GRANT"),
         {"invalid-user-token", "The user's credential is no longer valid. The user must sign in again."}},
        {QStringLiteral("USER_DISABLED"),
         {"user-disabled", "The user account has been disabled by an administrator."}},
        {QStringLiteral("USER_NOT_FOUND"),
         {"user-not-found", "There is no user record corresponding to this identifier."}},
        {QStringLiteral("OPERATION_NOT_ALLOWED"),
         {"operation-not-allowed", "This sign-in method is disabled for this project."}},
        {QStringLiteral("ADMIN_ONLY_OPERATION"),
         {"operation-not-allowed", "This sign-in method is disabled for this project."}},
        {QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"),
         {"too-many-requests", "Requests from this device are blocked for now. Try again later."}},
        {QStringLiteral("PROJECT_NOT_FOUND"),
         {"app-not-authorized", "This app is not authorised for the project of its API key."}},
    };
    const ErrorBody error = parseErrorBody(body);
    // The OAuth string form was upper-cased by parseErrorBody, so "invalid_grant" matches here as
    // INVALID_GRANT and maps to invalid-user-token.
    QString code = messageCode(error.message);
    // An invalid key may arrive only as a reason, or as a plain sentence that messageCode cannot
    // read, so both are folded into API_KEY_INVALID before the lookup.
    if (error.reason == QLatin1String("API_KEY_INVALID") ||
        error.message.startsWith(QLatin1String("API key not valid"))) {
        code = QStringLiteral("API_KEY_INVALID");
    }
    // A known code wins over the HTTP status, so a 503 carrying TOO_MANY_ATTEMPTS_TRY_LATER still
    // reports too-many-requests.
    if (const auto it = known.constFind(code); it != known.cend()) {
        return FirebaseException(QString::fromLatin1(it->code), QString::fromLatin1(it->text));
    }
    // Unknown codes on any 5xx status become internal-error, with the status number in the text.
    if (httpStatus >= 500) {
        return FirebaseException(
            QStringLiteral("internal-error"),
            QStringLiteral("The authentication service failed (HTTP %1).").arg(httpStatus));
    }
    // Other refusals name the service code when one was read, and otherwise the status. A 400 with
    // "WEAK_PASSWORD : ..." reads "(WEAK_PASSWORD)", and a 400 with an unreadable body reads
    // "(HTTP 400)".
    const QString detail = code.isEmpty() ? QStringLiteral("HTTP %1").arg(httpStatus) : code;
    return FirebaseException(
        QStringLiteral("unknown"),
        QStringLiteral("The authentication service refused the request (%1).").arg(detail));
}

// Exactly four codes count: expired or invalid credentials, and disabled or missing users. Network
// and quota failures are not among them.
bool isRefusedRefresh(const QString& code) {
    return code == QLatin1String("user-token-expired") || code == QLatin1String("invalid-user-token") ||
           code == QLatin1String("user-disabled") || code == QLatin1String("user-not-found");
}

// Timeouts in either direction and the overall deadline become deadline-exceeded, and any kind not
// listed falls to unavailable; these are the two codes isOffline in firestore.cpp treats as
// offline.
FirebaseException firestoreTransportFailure(const http::HttpException& error) {
    switch (error.kind()) {
        case http::HttpErrorKind::Cancelled:
            return FirebaseException(QStringLiteral("cancelled"),
                                     QStringLiteral("The request was cancelled."));
        case http::HttpErrorKind::ReceiveTimeout:
        case http::HttpErrorKind::SendTimeout:
        case http::HttpErrorKind::Deadline:
            return FirebaseException(QStringLiteral("deadline-exceeded"),
                                     QStringLiteral("Cloud Firestore did not answer in time."));
        case http::HttpErrorKind::InvalidResponse:
        case http::HttpErrorKind::BodyTooLarge:
            return FirebaseException(QStringLiteral("internal"),
                                     QStringLiteral("Cloud Firestore sent an unreadable reply."));
        default:
            return FirebaseException(QStringLiteral("unavailable"),
                                     QStringLiteral("Could not reach the Cloud Firestore backend."));
    }
}

FirebaseException firestoreStatusFailure(int httpStatus, const QByteArray& body, const QString& secret) {
    static const QHash<QString, QString> byStatus{
        {QStringLiteral("CANCELLED"), QStringLiteral("cancelled")},
        {QStringLiteral("UNKNOWN"), QStringLiteral("unknown")},
        {QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("invalid-argument")},
        {QStringLiteral("DEADLINE_EXCEEDED"), QStringLiteral("deadline-exceeded")},
        {QStringLiteral("NOT_FOUND"), QStringLiteral("not-found")},
        {QStringLiteral("ALREADY_EXISTS"), QStringLiteral("already-exists")},
        {QStringLiteral("PERMISSION_DENIED"), QStringLiteral("permission-denied")},
        {QStringLiteral("RESOURCE_EXHAUSTED"), QStringLiteral("resource-exhausted")},
        {QStringLiteral("FAILED_PRECONDITION"), QStringLiteral("failed-precondition")},
        {QStringLiteral("ABORTED"), QStringLiteral("aborted")},
        {QStringLiteral("OUT_OF_RANGE"), QStringLiteral("out-of-range")},
        {QStringLiteral("UNIMPLEMENTED"), QStringLiteral("unimplemented")},
        {QStringLiteral("INTERNAL"), QStringLiteral("internal")},
        {QStringLiteral("UNAVAILABLE"), QStringLiteral("unavailable")},
        {QStringLiteral("DATA_LOSS"), QStringLiteral("data-loss")},
        {QStringLiteral("UNAUTHENTICATED"), QStringLiteral("unauthenticated")},
    };
    static const QHash<int, QString> byHttp{
        {400, QStringLiteral("invalid-argument")},
        {401, QStringLiteral("unauthenticated")},
        {403, QStringLiteral("permission-denied")},
        {404, QStringLiteral("not-found")},
        {409, QStringLiteral("aborted")},
        {412, QStringLiteral("failed-precondition")},
        {429, QStringLiteral("resource-exhausted")},
        {499, QStringLiteral("cancelled")},
        {500, QStringLiteral("internal")},
        {501, QStringLiteral("unimplemented")},
        {503, QStringLiteral("unavailable")},
        {504, QStringLiteral("deadline-exceeded")},
    };
    const ErrorBody error = parseErrorBody(body);
    // The reply's status name is preferred; an absent or unlisted one falls back to the HTTP
    // table, and a status in neither gives "unknown". A 502 with no status name yields unknown,
    // while a 502 whose body says "UNAVAILABLE" yields unavailable.
    QString code = byStatus.value(error.status);
    if (code.isEmpty()) code = byHttp.value(httpStatus, QStringLiteral("unknown"));

    // simplified() collapses whitespace runs and line breaks into single spaces.
    QString message = error.message.simplified();
    // A message containing the bearer token is dropped whole rather than edited, so the fallback
    // text below takes its place.
    if (!secret.isEmpty() && message.contains(secret)) message.clear();
    // Long messages are cut to 300 characters plus "...", so a 450-character message becomes 303
    // characters.
    if (message.size() > 300) message = message.left(300) + QStringLiteral("...");
    // With no usable service text, permission-denied gets a fixed sentence and every other code
    // names the HTTP status.
    if (message.isEmpty()) {
        message = code == QLatin1String("permission-denied")
                      ? QStringLiteral("Missing or insufficient permissions.")
                      : QStringLiteral("Cloud Firestore answered HTTP %1.").arg(httpStatus);
    }
    return FirebaseException(code, message);
}

}  // namespace solv::firebase::rest
