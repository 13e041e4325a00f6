// The update notice: the installed version from the host, the release published for this
// platform, and the dialog that leads to the release's download page.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>

namespace solv::engine {
class MethodChannel;
}

namespace solv::shell {

inline constexpr const char* kAppUpdateChannel = "solvantine/app_update";
inline constexpr const char* kUpdateSettingsDocument = "app_settings/user_app_update";

struct InstalledAppInfo {
    QString version;
    qint64 buildNumber = 0;
    QString platform;
};

struct UpdateInfo {
    bool enabled = false;
    QString version;
    qint64 buildNumber = 0;
    QString downloadUrl;
    QString notes;
    bool required = false;
};

using VersionParts = std::array<qint64, 3>;

class UpdateNoticeException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A positive decimal integer (an integer value, or any value's text form); 0 for anything else.
[[nodiscard]] qint64 parseBuildNumber(const QVariant& value);
// "1.2", "v1.2.3", "1.2.3+45"; none for anything else or a part past 64 bits.
[[nodiscard]] std::optional<VersionParts> parseVersion(const QString& text);
[[nodiscard]] int compareVersions(const VersionParts& a, const VersionParts& b);
[[nodiscard]] UpdateInfo parseUpdateInfo(const QVariantMap& document, const QString& platform);
[[nodiscard]] bool isUpdateOffered(const UpdateInfo& release, const InstalledAppInfo& installed);

// The host's "getAppInfo" map read into its fields. A null reply throws UpdateNoticeException;
// the channel's own errors propagate as UpdateNoticeException with their message.
[[nodiscard]] QCoro::Task<InstalledAppInfo> readInstalledAppInfo(engine::MethodChannel& channel);
// Throws UpdateNoticeException when the link is not http(s) with a host, or nothing opened it.
[[nodiscard]] QCoro::Task<void> openUpdatePage(QString url);

// What the gate and the dialog work with; the start-up fills them in the shell's view services.
// A gate without them checks nothing.
struct UpdateNoticeServices {
    std::function<QCoro::Task<InstalledAppInfo>()> readInstalledAppInfo;
    // "app_settings/user_app_update" through the document mirror.
    std::function<QCoro::Task<QVariantMap>()> readUpdateDocument;
    std::function<QCoro::Task<void>(QString url)> openUpdatePage;
};

// The dialog's state and texts.
class UpdateNoticeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the update gate")
    Q_PROPERTY(bool required READ required CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString buildNumber READ buildNumber CONSTANT)
    Q_PROPERTY(QString notes READ notes CONSTANT)
    Q_PROPERTY(QString badgeText READ badgeText CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY stateChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY stateChanged)
    Q_PROPERTY(bool opening READ opening NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool showLater READ showLater NOTIFY stateChanged)
    Q_PROPERTY(bool showClose READ showClose NOTIFY stateChanged)
    Q_PROPERTY(bool dismissible READ dismissible NOTIFY stateChanged)
    Q_PROPERTY(bool closesOnOutsideTap READ closesOnOutsideTap CONSTANT)

public:
    UpdateNoticeModel(UpdateInfo release, UpdateNoticeServices services, QObject* parent = nullptr);

    [[nodiscard]] bool required() const { return release_.required; }
    [[nodiscard]] QString version() const { return release_.version; }
    [[nodiscard]] QString buildNumber() const { return QString::number(release_.buildNumber); }
    [[nodiscard]] QString notes() const { return release_.notes.trimmed(); }
    [[nodiscard]] QString badgeText() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] QString statusTitle() const;
    [[nodiscard]] QString statusMessage() const { return statusMessage_; }
    [[nodiscard]] bool opening() const { return opening_; }
    [[nodiscard]] bool failed() const { return openFailed_; }
    [[nodiscard]] bool primaryEnabled() const { return !opening_; }
    [[nodiscard]] bool showLater() const { return !release_.required && !openFailed_; }
    [[nodiscard]] bool showClose() const { return openFailed_; }
    // Back, Escape and a tap outside close the dialog.
    [[nodiscard]] bool dismissible() const { return !release_.required || openFailed_; }
    [[nodiscard]] bool closesOnOutsideTap() const { return !release_.required; }

    // The primary button; ignored while an attempt runs.
    Q_INVOKABLE void open();
    // The failed state's small button: opens the page without changing the state.
    Q_INVOKABLE void openDirectly();
    // The dialog left the screen; pending steps stop.
    Q_INVOKABLE void closed();
    // The application came back to the foreground.
    void applicationResumed();

Q_SIGNALS:
    void stateChanged();
    void closeRequested();

private:
    static QCoro::Task<void> runOpen(QPointer<UpdateNoticeModel> self);
    static QCoro::Task<void> recheckAfterReturn(QPointer<UpdateNoticeModel> self);
    [[nodiscard]] bool onScreen() const { return shown_; }

    UpdateInfo release_;
    UpdateNoticeServices services_;
    QString statusMessage_;
    bool opening_ = false;
    bool awaitingReturn_ = false;
    bool openFailed_ = false;
    bool shown_ = true;
    bool wasInactive_ = false;
};

// Runs the update check once, after the first frame of the page it sits on, and offers the
// dialog's model when a newer build is published.
class UpdateGateModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(solv::shell::UpdateNoticeModel* notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool checked READ checked NOTIFY checkedChanged)

public:
    explicit UpdateGateModel(QObject* parent = nullptr);
    // Tests give the services directly; QML-built gates take them from the engine.
    UpdateGateModel(UpdateNoticeServices services, QObject* parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    [[nodiscard]] UpdateNoticeModel* notice() const { return notice_; }
    [[nodiscard]] bool checked() const { return checked_; }

    // Once per gate; later calls do nothing.
    Q_INVOKABLE void check();

Q_SIGNALS:
    void noticeChanged();
    void checkedChanged();

private:
    static QCoro::Task<void> runCheck(QPointer<UpdateGateModel> self, UpdateNoticeServices services);

    std::optional<UpdateNoticeServices> services_;
    QPointer<UpdateNoticeModel> notice_;
    bool checked_ = false;
};

}  // namespace solv::shell
