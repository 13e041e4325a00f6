// Firebase core: named apps with their options.
#pragma once

#include <QString>

#include <memory>
#include <stdexcept>

namespace solv::firebase {

inline constexpr const char* kDefaultAppName = "[DEFAULT]";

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

    // The app of that name, or null when none was initialised.
    static FirebaseApp* app(const QString& name = kDefaultAppName);
    // Options without a web API key or a project id do not initialise; neither does a
    // name that is taken. Both throw FirebaseException.
    static FirebaseApp* initializeApp(const FirebaseOptions& options, const QString& name = kDefaultAppName);

private:
    FirebaseApp(QString name, FirebaseOptions options)
        : name_(std::move(name)), options_(std::move(options)) {}
    QString name_;
    FirebaseOptions options_;
};

}  // namespace solv::firebase
