// The Telegram login screen's state machine: phone, code and two-step password, or a QR code
// scanned on another device; then the sign-in completion through the account service.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "app/telegram/helper_auth_client.h"
#include "app/telegram/helper_errors.h"

namespace solv::telegram {

inline constexpr const char* kLoginPermissionDenied =
    "Sign-in completed, but access could not be saved. Please try again.";
inline constexpr const char* kLoginTookTooLong = texts::kHelperNotAnswering;
inline constexpr const char* kLoginFailed = "Could not complete account login. Please try again.";
inline constexpr const char* kEnterPhone = "Enter your phone number.";
inline constexpr const char* kEnterCode = "Enter the login code.";
inline constexpr const char* kEnterPassword = "Enter your 2FA password.";
inline constexpr const char* kCodeSent = "Login code sent. Use the newest code.";
inline constexpr const char* kCodeExpired = "Login code expired. Tap Resend code and use the newest code.";
inline constexpr const char* kCodeInvalid = "Invalid login code. Check the newest code and try again.";
inline constexpr const char* kQrPasswordNeeded = "Enter your Telegram two-step verification password.";
inline constexpr const char* kQrLinkCopied = "QR link copied. Open Telegram and approve this login.";
inline constexpr const char* kQrLinkRefused = "This QR link cannot be opened on this device.";
inline constexpr const char* kSignInIncomplete = "Sign-in did not complete. Please try again.";
inline constexpr const char* kAccountConnected = "✓ Account connected successfully";

inline constexpr std::chrono::milliseconds kInitialCheckWait{8000};
inline constexpr std::chrono::milliseconds kQrPollInterval{1000};
inline constexpr int kSuccessNoticeMs = 2000;

// The text a login failure is shown with: a refused access write gets its own sentence, a helper
// that took too long a plain one; everything else its text without the service's name.
[[nodiscard]] QString describeLoginError(std::exception_ptr error);
// The text form of a failure: a helper reply's "detail" when it has one.
[[nodiscard]] QString loginErrorText(std::exception_ptr error);

enum class CodeError { none, expired, invalid };
// What a failed code sign-in says about the code.
[[nodiscard]] CodeError classifyCodeError(const QString& errorText);

// Whole seconds until `expiresAtMs`, any fraction counted as a second, within 0...30.
[[nodiscard]] int qrSecondsRemaining(qint64 expiresAtMs, qint64 nowMs);
[[nodiscard]] int qrSecondsRemaining(qint64 expiresAtMs);

// The QR link comes from another program: only Telegram's own scheme and https are launched.
[[nodiscard]] bool isLaunchableQrLink(const QString& link);

// Everything the screen calls. The application's one works on the helper, Firebase and the
// account service; it must stay usable after the screen is gone (a cancel runs on).
class LoginBackend {
public:
    virtual ~LoginBackend() = default;

    virtual int sessionGeneration() const = 0;
    // "" while no Firebase user is signed in.
    virtual QString signedInUid() const = 0;
    virtual QCoro::Task<void> ensureFirebaseUser() = 0;

    virtual QCoro::Task<TelegramAuthStatus> fetchStatus() = 0;
    virtual QCoro::Task<void> sendLoginCode(QString phone) = 0;
    virtual QCoro::Task<CodeSignInResult> signInWithCode(QString phone, QString code) = 0;
    virtual QCoro::Task<TelegramAuthStatus> submitPassword(QString password) = 0;
    virtual QCoro::Task<TelegramAuthStatus> submitQrPassword(QString password) = 0;
    virtual QCoro::Task<QrLoginStatus> startQrLogin() = 0;
    virtual QCoro::Task<QrLoginStatus> pollQrLogin() = 0;
    virtual QCoro::Task<void> cancelQrLogin() = 0;

    virtual QCoro::Task<void> completeTelegramSignIn(QString accountId, QString displayName, QString phone) = 0;

    // True when something opened; errors count as not opened.
    virtual QCoro::Task<bool> openExternal(QUrl url) = 0;
    virtual void copyToClipboard(const QString& text) = 0;
};

// What the login screen's views work with. The start-up attaches one to the QML engine
// (app/ui/view_services.h).
struct LoginViewServices {
    // A backend of its own for every screen.
    std::function<std::shared_ptr<LoginBackend>()> makeBackend;
    // Where notices go; none: only the controller's signals.
    std::function<void(const QString& text)> showNotice;
    std::function<void(const QString& text, int durationMs)> showSuccess;
};

class TelegramLoginController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(Step step READ step NOTIFY stepChanged)
    // 0 Phone, 1 Code, 2 2FA; -1 on the QR step.
    Q_PROPERTY(int stepChip READ stepChip NOTIFY stepChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(bool completing READ completing NOTIFY completingChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString qrUrl READ qrUrl NOTIFY qrChanged)
    Q_PROPERTY(int qrSecondsRemaining READ qrSeconds NOTIFY qrChanged)
    Q_PROPERTY(QString qrExpiryText READ qrExpiryText NOTIFY qrChanged)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY primaryLabelChanged)
    // Set by the page: whether its navigator can pop it.
    Q_PROPERTY(bool canPop READ canPop WRITE setCanPop NOTIFY canPopChanged)
    // Every fixed text of the screen, by name.
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    // Capitalised: QML reaches enumerators only by upper-case names.
    enum class Step { Phone, Code, Password, Qr };
    Q_ENUM(Step)

    // A view QML builds: the backend comes from the engine's LoginViewServices in classBegin.
    explicit TelegramLoginController(QObject* parent = nullptr);
    // A controller without a view: starts its status check at once, showing the form after
    // `initialCheckWait` at the latest.
    explicit TelegramLoginController(std::shared_ptr<LoginBackend> backend, QObject* parent = nullptr);
    TelegramLoginController(std::shared_ptr<LoginBackend> backend, std::chrono::milliseconds initialCheckWait,
                            QObject* parent = nullptr);
    ~TelegramLoginController() override;

    void classBegin() override;
    void componentComplete() override;

    [[nodiscard]] Step step() const { return step_; }
    [[nodiscard]] int stepChip() const;
    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] bool checking() const { return checking_; }
    [[nodiscard]] bool completing() const { return completing_; }
    [[nodiscard]] bool touched() const { return touched_; }
    [[nodiscard]] bool closing() const { return closing_; }
    [[nodiscard]] bool polling() const { return polling_; }
    [[nodiscard]] bool qrTimerActive() const { return qrTimer_.isActive(); }
    [[nodiscard]] bool qrPasswordFlow() const { return qrPasswordFlow_; }
    [[nodiscard]] const std::optional<QrLoginStatus>& qrStatus() const { return qrStatus_; }

    [[nodiscard]] QString phone() const { return phone_; }
    // A change of the text; typing in the field also marks the form touched (phoneEdited).
    void setPhone(const QString& phone);
    [[nodiscard]] QString code() const { return code_; }
    void setCode(const QString& code);
    [[nodiscard]] QString password() const { return password_; }
    void setPassword(const QString& password);

    [[nodiscard]] QString qrUrl() const;
    [[nodiscard]] int qrSeconds() const;
    [[nodiscard]] QString qrExpiryText() const;
    [[nodiscard]] QString primaryLabel() const;
    [[nodiscard]] bool canPop() const { return canPop_; }
    void setCanPop(bool canPop);
    [[nodiscard]] static QVariantMap texts();

    // The user typed in the phone field.
    Q_INVOKABLE void phoneEdited(const QString& phone);
    Q_INVOKABLE void submitPhone();
    Q_INVOKABLE void submitCode();
    Q_INVOKABLE void submitPassword();
    // Enter in the step's field: what the primary button does.
    Q_INVOKABLE void submitStep();
    Q_INVOKABLE void startQr();
    Q_INVOKABLE void changePhoneNumber();
    Q_INVOKABLE void openTelegramLink();
    // Back, Escape or a system back: false when the navigator cannot pop.
    Q_INVOKABLE bool leave();
    // The page could not be left after all (it is in no navigator): the screen stays usable.
    Q_INVOKABLE void closeRefused();

    // Only while the screen is active; for views and tests.
    [[nodiscard]] bool isActive() const { return !closing_; }

signals:
    void stepChanged();
    void busyChanged();
    void checkingChanged();
    void completingChanged();
    void phoneChanged();
    void codeChanged();
    void passwordChanged();
    void qrChanged();
    void primaryLabelChanged();
    void canPopChanged();
    // A 4-second notice.
    void notice(const QString& text);
    // The green success notice.
    void successNotice(const QString& text, int durationMs);
    // The page leaves: popped, or replaced by the sign-in gate when it cannot pop.
    void closeRequested();

private:
    using Self = QPointer<TelegramLoginController>;
    using Action = std::function<QCoro::Task<void>(Self)>;
    using ErrorHandler = bool (*)(const Self&, std::exception_ptr);

    static bool activeOf(const Self& self) { return self && self->isActive(); }
    void start();
    void setStep(Step step);
    void setBusy(bool busy);
    void setChecking(bool checking);
    void setCompleting(bool completing);
    void setQrStatus(std::optional<QrLoginStatus> status);
    // Texts from the helper, without the service's name.
    void showMessage(const QString& text);
    // The screen's own texts, as they are.
    void showOwnNotice(const char* text);
    void startQrTimer();
    void stopQrTimer();
    void pollQrTick();

    static QCoro::Task<void> checkExistingSession(Self self);
    static QCoro::Task<void> runBusyAction(Self self, Action action, ErrorHandler handler);
    static QCoro::Task<void> completeSignIn(Self self, TelegramAuthStatus status);
    static QCoro::Task<void> pollOnce(Self self);
    static QCoro::Task<void> openLink(Self self, QString link);
    static bool handleCodeError(const Self& self, std::exception_ptr error);

    std::shared_ptr<LoginBackend> backend_;
    std::function<void(const QString&)> showNotice_;
    std::function<void(const QString&, int)> showSuccess_;
    QString phone_ = QStringLiteral("+95");
    QString code_;
    QString password_;
    Step step_ = Step::Phone;
    std::optional<QrLoginStatus> qrStatus_;
    QTimer qrTimer_;
    bool polling_ = false;
    bool qrPasswordFlow_ = false;
    bool busy_ = false;
    bool checking_ = true;
    bool completing_ = false;
    bool touched_ = false;
    bool closing_ = false;
    bool canPop_ = false;
    std::chrono::milliseconds initialCheckWait_ = kInitialCheckWait;
};

// The account's values handed to the completion: the status's own when not blank, else the
// trimmed phone field.
struct CompletionValues {
    QString accountId;
    QString displayName;
    QString phone;
};
[[nodiscard]] CompletionValues completionValues(const TelegramAuthStatus& status, const QString& phoneField);

}  // namespace solv::telegram
