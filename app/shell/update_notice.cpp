/*
 * Decides whether a published release should be offered to this device and runs the notice that
 * sends the user to its update page. UpdateGateModel::check runs once: it reads the installed
 * app's info, then the update document, picks the entry for the reported platform with
 * parseUpdateInfo, and only when isUpdateOffered holds creates an UpdateNoticeModel parented to
 * the gate. The notice re-reads the installed info before opening the page, then waits for the
 * application to leave and regain the active state to check again. Each background task holds a
 * QPointer and copies the services and release before its first await, so the model may be
 * destroyed while it waits.
 */
#include "app/shell/update_notice.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QUrl>

#include "app/shell/home_shell.h"
#include "app/ui/external_link.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"
#include "platform/engine/method_channel_async.h"
#include "platform/json/lenient.h"

namespace solv::shell {

namespace {

// Texts of statusMessage_: the first is the initial text, the others follow a page opened, an open
// that failed, a recheck that still offers the update, and a recheck that threw.
constexpr auto kReadyMessage = "Open the update page for this device.";
constexpr auto kOpenedMessage = "Update page opened. Download the update there, then reopen the app.";
constexpr auto kFailedMessage = "Could not open the update page. Check the published OS link and try again.";
constexpr auto kNotInstalledMessage = "The update is not installed yet. Open the update page again when ready.";
constexpr auto kRecheckFailedMessage = "You can return to the update page to finish updating.";

// Both integer widths become qint64; maps, lists and null give an invalid QVariant.
QVariant variantOf(const engine::EncodableValue& value) {
    if (const auto* b = value.getIf<bool>()) return *b;
    if (const auto* i = value.getIf<std::int32_t>()) return qint64(*i);
    if (const auto* l = value.getIf<std::int64_t>()) return qint64(*l);
    if (const auto* d = value.getIf<double>()) return *d;
    if (const auto* s = value.getIf<std::string>()) return QString::fromStdString(*s);
    return {};
}

QVariant mapValue(const engine::EncodableMap& map, const char* key) {
    const auto it = map.find(engine::EncodableValue(key));
    return it == map.end() ? QVariant() : variantOf(it->second);
}

// Only a real boolean counts: the string "true" or the number 1 is false.
bool isTrue(const QVariant& value) {
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// The value under `key` when it is present and not null.
std::optional<QVariant> present(const QVariantMap& map, const QString& key) {
    const auto it = map.constFind(key);
    if (it == map.constEnd() || json::isNullValue(*it)) return std::nullopt;
    return *it;
}

// Folds aliases to "phone", "tv" or "tablet"; for example " AndroidTV " becomes "androidtv" and
// then "tv". Any other name stays trimmed and lower-cased.
QString platformKeyOf(const QString& platform) {
    const QString key = platform.trimmed().toLower();
    if (key == u"android" || key == u"phone") return QStringLiteral("phone");
    if (key == u"androidtv" || key == u"android_tv" || key == u"tv") return QStringLiteral("tv");
    if (key == u"androidtablet" || key == u"android_tablet" || key == u"tablet") return QStringLiteral("tablet");
    return key;
}

bool isWebLinkWithHost(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

}  // namespace

// When json::integerValue gives nothing and the value is not an integer type, its text form is
// parsed, so the string "42" gives 42. Zero, negatives and unparsable text all give 0, which
// isUpdateOffered refuses.
qint64 parseBuildNumber(const QVariant& value) {
    std::optional<qint64> number = json::integerValue(value);
    if (!number && !json::isIntegerValue(value)) number = json::parseDecimalInteger(json::textForm(value));
    return number && *number > 0 ? *number : 0;
}

std::optional<VersionParts> parseVersion(const QString& text) {
    // Optional "v", major.minor, optional patch, optional "+digits" that is ignored: "v1.4+17"
    // gives {1, 4, 0}, while "1.4.2-beta" does not match.
    static const QRegularExpression pattern(
        QStringLiteral("^[vV]?([0-9]+)\\.([0-9]+)(?:\\.([0-9]+))?(?:\\+[0-9]+)?$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    VersionParts parts{0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const QString part = match.captured(i + 1);
        if (part.isEmpty()) continue;
        bool ok = false;
        // A component too long for a 64-bit integer fails the conversion and rejects the whole
        // version.
        parts[std::size_t(i)] = part.toLongLong(&ok);
        if (!ok) return std::nullopt;
    }
    return parts;
}

// Compares major, then minor, then patch: {1, 2, 0} against {1, 10, 0} gives -1.
int compareVersions(const VersionParts& a, const VersionParts& b) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

UpdateInfo parseUpdateInfo(const QVariantMap& document, const QString& platform) {
    const QString key = platformKeyOf(platform);
    std::optional<QVariantMap> entry;
    // The entry is looked up by the folded key, then under "android" for phones, then under the
    // platform string as reported.
    if (const std::optional<QVariantMap> platforms = json::asMap(document.value(QStringLiteral("platforms")))) {
        std::optional<QVariant> value = present(*platforms, key);
        if (!value && key == u"phone") value = present(*platforms, QStringLiteral("android"));
        if (!value) value = present(*platforms, platform);
        if (value) entry = json::asMap(*value);
    }

    // The entry's fields replace the top-level ones, so an entry with "enabled": false disables
    // the release even when the document enables it.
    QVariantMap merged = document;
    if (entry) {
        for (auto it = entry->constBegin(); it != entry->constEnd(); ++it) merged.insert(it.key(), it.value());
    }

    QVariant downloadUrl;
    // The entry's own downloadUrl wins even when it is null.
    if (entry && entry->contains(QStringLiteral("downloadUrl"))) {
        downloadUrl = entry->value(QStringLiteral("downloadUrl"));
    } else if (key == u"phone") {
        downloadUrl = present(document, QStringLiteral("androidDownloadUrl"))
                          .value_or(document.value(QStringLiteral("downloadUrl")));
    } else {
        downloadUrl = present(document, key + QStringLiteral("DownloadUrl"))
                          .value_or(document.value(platform + QStringLiteral("DownloadUrl")));
    }

    UpdateInfo info;
    info.enabled = isTrue(merged.value(QStringLiteral("enabled")));
    info.version = json::textForm(merged.value(QStringLiteral("version"))).trimmed();
    info.buildNumber = parseBuildNumber(merged.value(QStringLiteral("buildNumber")));
    info.downloadUrl = json::textForm(downloadUrl).trimmed();
    info.notes = json::textForm(merged.value(QStringLiteral("notes")));
    info.required = isTrue(merged.value(QStringLiteral("required")));
    return info;
}

// Offered only when every check passes. Published 1.2.0 build 30 against installed 1.2.0 build 29
// is offered; published 1.1.9 build 40 against installed 1.2.0 build 29 is not, since the version
// is older.
bool isUpdateOffered(const UpdateInfo& release, const InstalledAppInfo& installed) {
    if (!release.enabled) return false;
    const std::optional<VersionParts> published = parseVersion(release.version);
    const std::optional<VersionParts> current = parseVersion(installed.version);
    if (!published || !current) return false;
    if (release.buildNumber <= 0 || installed.buildNumber <= 0) return false;
    static const QRegularExpression whitespace(QStringLiteral("\\s"));
    // Any whitespace, even inside the link, refuses it before the strict parse.
    if (release.downloadUrl.contains(whitespace)) return false;
    if (!isWebLinkWithHost(QUrl(release.downloadUrl, QUrl::StrictMode))) return false;
    if (compareVersions(*published, *current) < 0) return false;
    return installed.buildNumber < release.buildNumber;
}

// Asks the host through "getAppInfo"; every failure, a missing implementation and a reply that is
// not a map all throw UpdateNoticeException.
QCoro::Task<InstalledAppInfo> readInstalledAppInfo(engine::MethodChannel& channel) {
    engine::MethodReply reply = co_await engine::invokeMethodAsync(channel, "getAppInfo");
    if (reply.kind == engine::MethodReply::Kind::error) {
        // The error message is preferred; its code stands in only when the message is empty.
        throw UpdateNoticeException(reply.error.message.empty() ? reply.error.code : reply.error.message);
    }
    if (reply.kind == engine::MethodReply::Kind::notImplemented) {
        throw UpdateNoticeException("The host does not report its version.");
    }
    if (reply.value.isNull()) {
        throw UpdateNoticeException("Installed app version is unavailable.");
    }
    const auto* map = reply.value.getIf<engine::EncodableMap>();
    if (!map) throw UpdateNoticeException("Installed app version is unavailable.");
    InstalledAppInfo info;
    info.version = json::textForm(mapValue(*map, "version"));
    info.buildNumber = parseBuildNumber(mapValue(*map, "buildNumber"));
    info.platform = json::textForm(mapValue(*map, "platform"));
    co_return info;
}

QCoro::Task<void> openUpdatePage(QString url) {
    const QUrl link(url.trimmed(), QUrl::StrictMode);
    // The link is checked again here because openDirectly calls this without isUpdateOffered.
    if (!isWebLinkWithHost(link)) throw UpdateNoticeException("The update page link is invalid.");
    if (!co_await ui::launchExternal(link)) throw UpdateNoticeException("The device could not open the update page.");
}

// ---- The dialog ----------------------------------------------------------------------------------

UpdateNoticeModel::UpdateNoticeModel(UpdateInfo release, UpdateNoticeServices services, QObject* parent)
    : QObject(parent),
      release_(std::move(release)),
      services_(std::move(services)),
      statusMessage_(QString::fromLatin1(kReadyMessage)) {
    // Tracks a leave-and-return cycle: any non-active state sets wasInactive_, and the first
    // return to active after it calls applicationResumed. Without a QGuiApplication no recheck
    // ever runs.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive) {
                wasInactive_ = true;
            } else if (wasInactive_) {
                wasInactive_ = false;
                applicationResumed();
            }
        });
    }
}

QString UpdateNoticeModel::badgeText() const {
    return release_.required ? QStringLiteral("Required update") : QStringLiteral("New release");
}

QString UpdateNoticeModel::subtitle() const {
    return release_.required ? QStringLiteral("Install the latest version to keep watching.")
                             : QStringLiteral("Your next Solvantine update is ready.");
}

QString UpdateNoticeModel::statusTitle() const {
    // Opening outranks a failure, which is cleared when open starts.
    if (opening_) return QStringLiteral("Opening update page");
    if (openFailed_) return QStringLiteral("Update needs attention");
    return QStringLiteral("Ready when you are");
}

void UpdateNoticeModel::open() {
    // Ignores taps while a request runs and after the dialog has closed.
    if (opening_ || !shown_) return;
    opening_ = true;
    openFailed_ = false;
    Q_EMIT stateChanged();
    async::detach(runOpen(this), "update page open");
}

QCoro::Task<void> UpdateNoticeModel::runOpen(QPointer<UpdateNoticeModel> self) {
    // Read before the first await, while the caller still holds the model.
    UpdateNoticeServices services = self->services_;
    const UpdateInfo release = self->release_;
    try {
        const InstalledAppInfo installed = co_await services.readInstalledAppInfo();
        if (!self || !self->onScreen()) co_return;
        // The installed info is re-read, so a build installed meanwhile closes the dialog instead
        // of opening the page.
        if (!isUpdateOffered(release, installed)) {
            Q_EMIT self->closeRequested();
            co_return;
        }
        co_await services.openUpdatePage(release.downloadUrl);
        if (!self || !self->onScreen()) co_return;
        // Arms the recheck that the next return to the application runs.
        self->awaitingReturn_ = true;
        self->opening_ = false;
        self->statusMessage_ = QString::fromLatin1(kOpenedMessage);
        Q_EMIT self->stateChanged();
    } catch (...) {
        if (!self) co_return;
        // Cleared even when the dialog is gone, so no later resume rechecks after a failed open.
        self->awaitingReturn_ = false;
        if (!self->onScreen()) co_return;
        self->opening_ = false;
        self->openFailed_ = true;
        self->statusMessage_ = QString::fromLatin1(kFailedMessage);
        Q_EMIT self->stateChanged();
    }
}

void UpdateNoticeModel::openDirectly() {
    if (!shown_) return;
    // Opens the page without the installed-info check or any state change; the lambda takes
    // copies, so it never touches the model, and its failures are dropped.
    async::detach(
        [](std::function<QCoro::Task<void>(QString)> openPage, QString url) -> QCoro::Task<void> {
            try {
                co_await openPage(std::move(url));
            } catch (...) {
            }
        }(services_.openUpdatePage, release_.downloadUrl),
        "update page open");
}

void UpdateNoticeModel::closed() {
    // After this, open, openDirectly and applicationResumed do nothing.
    shown_ = false;
}

void UpdateNoticeModel::applicationResumed() {
    if (!awaitingReturn_ || !shown_) return;
    // One recheck per opened page: the flag is cleared before it starts.
    awaitingReturn_ = false;
    async::detach(recheckAfterReturn(this), "update recheck");
}

QCoro::Task<void> UpdateNoticeModel::recheckAfterReturn(QPointer<UpdateNoticeModel> self) {
    UpdateNoticeServices services = self->services_;
    const UpdateInfo release = self->release_;
    try {
        const InstalledAppInfo installed = co_await services.readInstalledAppInfo();
        if (!self || !self->onScreen()) co_return;
        if (!isUpdateOffered(release, installed)) {
            Q_EMIT self->closeRequested();
            co_return;
        }
        // The update is still offered, so the page was left without installing; the dialog stays
        // with a prompt to go back.
        self->opening_ = false;
        self->statusMessage_ = QString::fromLatin1(kNotInstalledMessage);
        Q_EMIT self->stateChanged();
    } catch (...) {
        if (!self || !self->onScreen()) co_return;
        self->opening_ = false;
        self->statusMessage_ = QString::fromLatin1(kRecheckFailedMessage);
        Q_EMIT self->stateChanged();
    }
}

// ---- The gate ------------------------------------------------------------------------------------

UpdateGateModel::UpdateGateModel(QObject* parent) : QObject(parent) {}

UpdateGateModel::UpdateGateModel(UpdateNoticeServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

void UpdateGateModel::classBegin() {
    // Only when no services were given to the constructor.
    if (!services_) services_ = ui::viewServices<ShellViewServices>(this).updates;
}

void UpdateGateModel::check() {
    if (checked_) return;
    // Set before anything can stop it, so a later call does nothing even when this one returns
    // early.
    checked_ = true;
    Q_EMIT checkedChanged();
    // Any missing function leaves the gate without a notice.
    if (!services_ || !services_->readInstalledAppInfo || !services_->readUpdateDocument ||
        !services_->openUpdatePage) {
        return;
    }
    async::detach(runCheck(this, *services_), "update check");
}

QCoro::Task<void> UpdateGateModel::runCheck(QPointer<UpdateGateModel> self, UpdateNoticeServices services) {
    // Any failure ends the check without a word.
    try {
        // The installed info comes first: its platform selects the entry in the document.
        const InstalledAppInfo installed = co_await services.readInstalledAppInfo();
        if (!self) co_return;
        const QVariantMap document = co_await services.readUpdateDocument();
        if (!self) co_return;
        UpdateInfo release = parseUpdateInfo(document, installed.platform);
        if (!isUpdateOffered(release, installed)) co_return;
        // The notice is parented to the gate and takes the services along.
        self->notice_ = new UpdateNoticeModel(std::move(release), std::move(services), self);
        Q_EMIT self->noticeChanged();
    } catch (...) {
    }
}

}  // namespace solv::shell
