/*
 * Builds a helper configuration from a stored session and a loosely typed settings map, falling
 * back to build-time API defaults. It also records which started helper a session belongs to.
 * fromSettings is where values are read. hasApiCredentials and hasSession then decide whether a
 * helper may be started, and HelperInstance compares a started helper with a new configuration or
 * takes a session a login hands over.
 */
#include "app/telegram/telegram_helper_config.h"

#include "platform/json/lenient.h"
#include "solvantine/build_config.h"

namespace solv::telegram {

namespace {

qint64 defaultApiId() {
    // A deployment value that is not a decimal integer gives 0, which hasApiCredentials treats as
    // missing.
    return json::parseDecimalInteger(QString::fromLatin1(build::deployment::kTelegramApiId).trimmed()).value_or(0);
}

// The text form of the first key whose value is not null; a present empty text wins.
QString firstPresentText(const QVariantMap& settings, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const auto found = settings.constFind(QString::fromLatin1(key));
        if (found != settings.constEnd() && !json::isNullValue(*found)) return json::textForm(*found);
    }
    return {};
}

}  // namespace

TelegramHelperConfig TelegramHelperConfig::fromSettings(const QString& sessionString, const QVariantMap& settings) {
    return fromSettings(sessionString, settings, defaultApiId(),
                        QString::fromLatin1(build::deployment::kTelegramApiHash));
}

TelegramHelperConfig TelegramHelperConfig::fromSettings(const QString& sessionString, const QVariantMap& settings,
                                                        qint64 defaultApiId, const QString& defaultApiHash) {
    TelegramHelperConfig config;
    const QVariant apiId = settings.value(QStringLiteral("apiId"));
    // A real integer value is taken as it is. Anything else, such as the text " 12345 ", is
    // trimmed and parsed, and an absent or unparsable value falls back to defaultApiId.
    if (const auto number = json::integerValue(apiId); number && json::isIntegerValue(apiId)) {
        config.apiId = *number;
    } else {
        config.apiId = json::parseDecimalInteger(json::textForm(apiId).trimmed()).value_or(defaultApiId);
    }
    const auto hash = settings.constFind(QStringLiteral("apiHash"));
    // Only an absent or null hash takes the default. A present empty text is kept, and
    // hasApiCredentials then rejects it.
    config.apiHash = hash == settings.constEnd() || json::isNullValue(*hash) ? defaultApiHash : json::textForm(*hash);
    config.sessionString = sessionString.trimmed();
    // The first non-null of four keys, tried in this order. Bot values are not trimmed here;
    // buildHelperEnvironment trims them.
    config.botProxyBaseUrl = firstPresentText(
        settings, {"botProxyBaseUrl", "mediaCacheBaseUrl", "cloudflareMediaCacheUrl", "cloudflareBaseUrl"});
    config.botToken = firstPresentText(settings, {"botToken", "telegramBotToken"});
    return config;
}

bool TelegramHelperConfig::hasApiCredentials() const {
    // An id of 0 or below, or a hash made only of spaces, counts as no credentials.
    return apiId > 0 && !apiHash.trimmed().isEmpty();
}

bool TelegramHelperConfig::hasSession() const {
    return hasApiCredentials() && !sessionString.trimmed().isEmpty();
}

bool HelperInstance::matches(const TelegramHelperConfig& config) const {
    // Base URL, generation and the bot settings are not compared, so a config differing only in
    // its bot token still matches.
    return apiId == config.apiId && apiHash == config.apiHash && sessionString == config.sessionString;
}

bool HelperInstance::adoptSession(const QString& url, int instanceGeneration, const QString& session) {
    const QString trimmed = session.trimmed();
    // A URL or generation from an earlier start is refused, and so is a blank session.
    if (url != baseUrl || instanceGeneration != generation || trimmed.isEmpty()) return false;
    sessionString = trimmed;
    return true;
}

}  // namespace solv::telegram
