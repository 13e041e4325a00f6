// Turns poster URLs into the URLs to load: web posters go through the deployment's media cache
// proxy when the settings publish one.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "app/services/firebase_app.h"

namespace solv::services {
class VpsDocumentMirror;
}

namespace solv::media {

// The settings document that publishes the media cache base.
inline constexpr const char* kPosterSettingsDocument = "app_settings/telegram";

class PosterUrlResolver {
public:
    // The fields of the settings document; a failure counts as "no proxy".
    using SettingsReader = std::function<QCoro::Task<QVariantMap>()>;

    // The start-up makes the process's one resolver over readPosterSettings.
    explicit PosterUrlResolver(SettingsReader reader);
    PosterUrlResolver(const PosterUrlResolver&) = delete;
    PosterUrlResolver& operator=(const PosterUrlResolver&) = delete;

    // The URL to load for a poster URL: "" for a blank one; the trimmed URL itself when it is not
    // an http(s) URL with a host, when there is no media cache base, or when it already starts
    // with the base; otherwise its proxy URL. Each URL is resolved once (concurrent callers share
    // the answer) and the answer is kept for the life of the resolver. The settings document is
    // read once, by the first URL that needs it.
    QCoro::Task<QString> resolve(QString url);

    // The answer for the URL when it is known, or can be given, without waiting.
    std::optional<QString> resolveNow(const QString& url);

    // The media cache base once the settings were read.
    std::optional<QString> mediaCacheBase() const;

    struct State;

private:
    std::shared_ptr<State> d;
};

// The application's reader: the settings document through the document mirror, with a plain
// Firestore read as fallback. The mirror must outlive the reader.
PosterUrlResolver::SettingsReader posterSettingsReader(services::VpsDocumentMirror& mirror,
                                                       services::FirebaseAccess firebase);

}  // namespace solv::media
