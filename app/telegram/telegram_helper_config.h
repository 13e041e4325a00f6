// What the Telegram helper is started with, and the helper as it was started.
#pragma once

#include <QString>
#include <QVariantMap>

#include <QtGlobal>

namespace solv::telegram {

struct TelegramHelperConfig {
    qint64 apiId = 0;
    QString apiHash;  // as given, not trimmed
    QString sessionString;  // trimmed; empty when there is none
    QString botProxyBaseUrl;
    QString botToken;

    // `settings` is the "app_settings/telegram" document, filtered or not. Absent values take the
    // deployment's default API id and hash.
    static TelegramHelperConfig fromSettings(const QString& sessionString, const QVariantMap& settings);
    // The same, with the given defaults in place of the deployment's.
    static TelegramHelperConfig fromSettings(const QString& sessionString, const QVariantMap& settings,
                                             qint64 defaultApiId, const QString& defaultApiHash);

    bool hasApiCredentials() const;
    bool hasSession() const;

    friend bool operator==(const TelegramHelperConfig&, const TelegramHelperConfig&) = default;
};

// The helper as the manager started it. Only the session changes, when a login hands a new one over.
struct HelperInstance {
    qint64 apiId = 0;
    QString apiHash;
    QString baseUrl;
    int generation = 0;
    QString sessionString;

    bool matches(const TelegramHelperConfig& config) const;
    // Takes the trimmed session when `baseUrl` and `generation` are this instance's and it is not
    // blank; false (and no change) otherwise.
    bool adoptSession(const QString& baseUrl, int generation, const QString& sessionString);
};

}  // namespace solv::telegram
