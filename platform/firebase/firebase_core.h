// Firebase core: named apps with their options.
#pragma once

#include <QString>

#include <memory>
#include <stdexcept>

namespace solv::firebase {

inline constexpr const char* kDefaultAppName = "[DEFAULT]";

// The REST origins an app talks to (scheme, host and optional port, no trailing slash).
struct FirebaseEndpoints {
    QString auth;       // account sign-up
    QString token;      // ID token refresh
    QString firestore;  // Cloud Firestore

    // Google's public origins unless the deployment settings name others.
    static FirebaseEndpoints defaults();
};

struct FirebaseOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;
};

class FirebaseException : public std::runtime_error {
public:
    FirebaseException(QString code, const QString& message)
        : std::runtime_error(message.toStdString()), code_(std::move(code)) {}
    const QString& code() const { return code_; }

private:
    QString code_;
};

class FirebaseApp {
public:
    const QString& name() const { return name_; }
    const FirebaseOptions& options() const { return options_; }

    // Read by every request when it starts, so tests and local deployments can point an app
    // at other origins; meant to be set before the app's first use.
    const FirebaseEndpoints& endpoints() const { return endpoints_; }
    void setEndpoints(FirebaseEndpoints endpoints);

    // The app of that name, or null when none was initialised.
    static FirebaseApp* app(const QString& name = kDefaultAppName);
    // Options without a web API key or a project id do not initialise; neither does a
    // name that is taken. Both throw FirebaseException.
    static FirebaseApp* initializeApp(const FirebaseOptions& options, const QString& name = kDefaultAppName);

private:
    FirebaseApp(QString name, FirebaseOptions options)
        : name_(std::move(name)), options_(std::move(options)), endpoints_(FirebaseEndpoints::defaults()) {}
    QString name_;
    FirebaseOptions options_;
    FirebaseEndpoints endpoints_;
};

}  // namespace solv::firebase
