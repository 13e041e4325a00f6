/*
 * The login screen's controller plus the free functions it shows and checks text with: failure
 * wording, code-error classes, QR countdown and QR link vetting. Construction or componentComplete
 * starts checkExistingSession, which may finish sign-in on its own before the user does anything.
 * User actions go through runBusyAction, which sets busy, awaits one backend call and sends
 * failures to a handler or to describeLoginError. On the QR step qrTimer_ drives pollOnce once a
 * second. completeSignIn ends every road, and each coroutine holds a QPointer plus its own backend
 * copy, checking activeOf after every wait before it touches the screen.
 */
#include "app/telegram/telegram_login.h"

#include <QDateTime>
#include <QRegularExpression>

#include <utility>

#include "app/media/link_rules.h"
#include "app/ui/view_services.h"
#include "platform/async/detach.h"
#include "platform/async/promise.h"
#include "platform/async/timeout.h"
#include "platform/firebase/firebase_core.h"
#include "platform/http/http_client.h"

namespace solv::telegram {

namespace {

// Decodes the screen's constants as UTF-8, so non-ASCII characters such as the check mark in
// kAccountConnected survive.
QString textOf(const char* text) {
    return QString::fromUtf8(text);
}

// A blank or whitespace-only value gives the phone; any other value is returned untrimmed. For
// example, "  " gives the phone and " Name " stays " Name ".
QString orPhone(const QString& value, const QString& phone) {
    const QString trimmed = value.trimmed();
    return trimmed.isEmpty() ? phone : value;
}

}  // namespace

// Rethrows to pick the text by exception type. The catch clauses are tried in order, and any type
// not listed gives kLoginFailed.
QString loginErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TelegramAuthException& e) {
        return e.message();
    } catch (const http::HttpException& e) {
        const std::optional<QString> detail = e.detail();
        // A helper reply's detail wins only when it has non-blank text; otherwise the exception's
        // own message is used.
        if (detail && !detail->trimmed().isEmpty()) return detail->trimmed();
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return textOf(kLoginFailed);
    }
}

// The first pass only picks out two special cases. A Firebase error with another code, or an HTTP
// error that is not a time-out, falls through to the general text, and catch (...) lets every
// other type fall through too.
QString describeLoginError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const firebase::FirebaseException& e) {
        if (e.code() == QLatin1String("permission-denied")) return textOf(kLoginPermissionDenied);
    } catch (const http::HttpException& e) {
        // A hung helper ends here rather than keeping the form busy.
        if (e.isTimeout()) return textOf(kLoginTookTooLong);
    } catch (...) {
    }
    QString text = loginErrorText(error);
    // Only texts carrying one of these markers are cleaned. For example, "PlatformException(ERR,
    // MEDIA_SOURCE failed, null, null)" loses its prefix up to the first comma and is cut at ",
    // null", which leaves "MEDIA_SOURCE failed".
    if (text.contains(QLatin1String("MEDIA_SOURCE")) || text.contains(QLatin1String("ANDROID_TELETHON"))) {
        static const QRegularExpression platformPrefix(QStringLiteral("PlatformException\\([^,]*,\\s*"));
        text.remove(platformPrefix);
        const qsizetype nullTail = text.indexOf(QLatin1String(", null"));
        if (nullTail >= 0) text.truncate(nullTail);
    }
    // The two special sentences above return early and skip this step; every other text passes
    // through it.
    return media::hideServiceWord(text);
}

CodeError classifyCodeError(const QString& errorText) {
    // Compared in lower case, so "PhoneCodeExpiredError" matches. Expiry is tested first, so a
    // text naming both counts as expired.
    const QString text = errorText.toLower();
    if (text.contains(QLatin1String("phonecodeexpirederror")) ||
        text.contains(QLatin1String("confirmation code has expired")) ||
        text.contains(QLatin1String("code has expired")))
        return CodeError::expired;
    if (text.contains(QLatin1String("phonecodeinvaliderror")) || text.contains(QLatin1String("invalid code")))
        return CodeError::invalid;
    return CodeError::none;
}

// Rounds up to whole seconds and caps at 30. For example, 1500 ms left gives 1 + 1 = 2, exactly
// 2000 ms gives 2, 45000 ms gives 30, and a past expiry gives 0.
int qrSecondsRemaining(qint64 expiresAtMs, qint64 nowMs) {
    const qint64 left = expiresAtMs - nowMs;
    if (left <= 0) return 0;
    return int(std::min<qint64>(30, left / 1000 + (left % 1000 ? 1 : 0)));
}

// The wall-clock form behind the qrSecondsRemaining property; it moves on with each timer tick.
int qrSecondsRemaining(qint64 expiresAtMs) {
    return qrSecondsRemaining(expiresAtMs, QDateTime::currentMSecsSinceEpoch());
}

bool isLaunchableQrLink(const QString& link) {
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("tg") || (scheme == QLatin1String("https") && !url.host().isEmpty());
}

// The phone field is trimmed once, and each status field falls back to it on its own. For example,
// id "" with displayName "Name" and a field of " +959123 " gives {"+959123", "Name", "+959123"}.
CompletionValues completionValues(const TelegramAuthStatus& status, const QString& phoneField) {
    const QString phone = phoneField.trimmed();
    return {orPhone(status.id, phone), orPhone(status.displayName, phone), orPhone(status.phone, phone)};
}

// ---- The controller ------------------------------------------------------------------------------

TelegramLoginController::TelegramLoginController(QObject* parent) : QObject(parent) {
    // The timer is only started on the QR step; pollQrTick also ignores ticks that arrive on any
    // other step.
    qrTimer_.setInterval(kQrPollInterval);
    connect(&qrTimer_, &QTimer::timeout, this, &TelegramLoginController::pollQrTick);
}

TelegramLoginController::TelegramLoginController(std::shared_ptr<LoginBackend> backend, QObject* parent)
    : TelegramLoginController(std::move(backend), kInitialCheckWait, parent) {}

// Delegates to the QObject constructor first so the timer is wired. It then starts the check at
// once, because without QML no componentComplete will ever come.
TelegramLoginController::TelegramLoginController(std::shared_ptr<LoginBackend> backend,
                                                 std::chrono::milliseconds initialCheckWait, QObject* parent)
    : TelegramLoginController(parent) {
    backend_ = std::move(backend);
    initialCheckWait_ = initialCheckWait;
    start();
}

// A completeSignIn that closed the screen leaves completing_ true, so a finished QR login is not
// cancelled here.
TelegramLoginController::~TelegramLoginController() {
    qrTimer_.stop();
    // The helper keeps a QR login open until told; a completion in flight still needs it.
    if (backend_ && step_ == Step::Qr && !completing_) {
        // The lambda captures nothing and takes the backend as a by-value parameter. Coroutine
        // parameters are copied into the frame, so the cancel outlives both the lambda and the
        // controller.
        async::detach([](std::shared_ptr<LoginBackend> backend) -> QCoro::Task<void> {
            co_await backend->cancelQrLogin();
        }(backend_), "QR login cancel");
    }
}

// QML calls this before setting properties. Each screen gets its own backend, and the status check
// waits for componentComplete.
void TelegramLoginController::classBegin() {
    auto& services = ui::viewServices<LoginViewServices>(this);
    backend_ = services.makeBackend();
    showNotice_ = services.showNotice;
    showSuccess_ = services.showSuccess;
}

void TelegramLoginController::componentComplete() {
    start();
}

// checking_ starts true, so the view shows the check until checkExistingSession clears it.
void TelegramLoginController::start() {
    async::detach(checkExistingSession(Self(this)), "Login status check");
}

int TelegramLoginController::stepChip() const {
    switch (step_) {
        case Step::Phone: return 0;
        case Step::Code: return 1;
        case Step::Password: return 2;
        case Step::Qr: return -1;
    }
    // Covers values outside the enumerators.
    return -1;
}

// Does not mark the form touched, so bindings can write the phone without blocking the automatic
// sign-in; phoneEdited is the user's road.
void TelegramLoginController::setPhone(const QString& phone) {
    if (phone == phone_) return;
    phone_ = phone;
    emit phoneChanged();
}

void TelegramLoginController::setCode(const QString& code) {
    if (code == code_) return;
    code_ = code;
    emit codeChanged();
}

void TelegramLoginController::setPassword(const QString& password) {
    if (password == password_) return;
    password_ = password;
    emit passwordChanged();
}

void TelegramLoginController::phoneEdited(const QString& phone) {
    if (!isActive()) return;
    // A touched form makes checkExistingSession's late answer refuse to sign in behind the user's
    // back.
    touched_ = true;
    setPhone(phone);
}

QString TelegramLoginController::qrUrl() const {
    return qrStatus_ ? qrStatus_->url : QString();
}

int TelegramLoginController::qrSeconds() const {
    return qrStatus_ ? qrSecondsRemaining(qrStatus_->expiresAtMs) : 0;
}

QString TelegramLoginController::qrExpiryText() const {
    // Recomputed on every qrChanged, which the timer emits each second, so the text counts down.
    return QStringLiteral("Expires in %1s · refreshes automatically").arg(qrSeconds());
}

QString TelegramLoginController::primaryLabel() const {
    // Busy overrides the step's label. The QR step has no primary button text.
    if (busy_) return QStringLiteral("Please wait...");
    switch (step_) {
        case Step::Phone: return QStringLiteral("Send Login Code");
        case Step::Code: return QStringLiteral("Verify Code");
        case Step::Password: return QStringLiteral("Verify Password");
        case Step::Qr: return {};
    }
    return {};
}

void TelegramLoginController::setCanPop(bool canPop) {
    if (canPop == canPop_) return;
    canPop_ = canPop;
    emit canPopChanged();
}

QVariantMap TelegramLoginController::texts() {
    return {
        {QStringLiteral("title"), QStringLiteral("Account Login")},
        {QStringLiteral("back"), QStringLiteral("Back")},
        {QStringLiteral("phoneChip"), QStringLiteral("Phone")},
        {QStringLiteral("codeChip"), QStringLiteral("Code")},
        {QStringLiteral("passwordChip"), QStringLiteral("2FA")},
        {QStringLiteral("phoneLabel"), QStringLiteral("Phone number")},
        {QStringLiteral("phoneHint"), QStringLiteral("+959...")},
        {QStringLiteral("codeLabel"), QStringLiteral("Login code")},
        {QStringLiteral("resendCode"), QStringLiteral("Resend code")},
        {QStringLiteral("changePhone"), QStringLiteral("Change phone number")},
        {QStringLiteral("passwordIntro"),
         QStringLiteral("Two-step verification is enabled. Enter your cloud password to finish login.")},
        {QStringLiteral("passwordLabel"), QStringLiteral("2FA password")},
        {QStringLiteral("qrIntro"),
         QStringLiteral("Scan this QR code in Telegram: Settings → Devices → Link Desktop Device. It refreshes "
                        "automatically before expiry.")},
        {QStringLiteral("newQr"), QStringLiteral("New QR code")},
        {QStringLiteral("openTelegram"), QStringLiteral("Open Telegram on this device")},
        {QStringLiteral("signInWithQr"), QStringLiteral("Sign in with QR code")},
        {QStringLiteral("footnote"), QStringLiteral("If a code expires, tap Resend code and enter the newest login code.")},
    };
}

// The label depends on the step, so both signals are emitted; setBusy does the same for busy.
void TelegramLoginController::setStep(Step step) {
    if (step == step_) return;
    step_ = step;
    emit stepChanged();
    emit primaryLabelChanged();
}

void TelegramLoginController::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    emit busyChanged();
    emit primaryLabelChanged();
}

void TelegramLoginController::setChecking(bool checking) {
    if (checking == checking_) return;
    checking_ = checking;
    emit checkingChanged();
}

void TelegramLoginController::setCompleting(bool completing) {
    if (completing == completing_) return;
    completing_ = completing;
    emit completingChanged();
}

// Emits even when the status is equal, since the seconds shown derive from the clock.
void TelegramLoginController::setQrStatus(std::optional<QrLoginStatus> status) {
    qrStatus_ = std::move(status);
    emit qrChanged();
}

// Stays silent once the screen is closing. The text goes both to the signal and to the engine's
// notice sink when one is set.
void TelegramLoginController::showMessage(const QString& text) {
    if (!isActive()) return;
    const QString shown = media::hideServiceWord(text);
    emit notice(shown);
    if (showNotice_) showNotice_(shown);
}

void TelegramLoginController::showOwnNotice(const char* text) {
    if (!isActive()) return;
    emit notice(textOf(text));
    if (showNotice_) showNotice_(textOf(text));
}

void TelegramLoginController::startQrTimer() {
    qrTimer_.start();
}

void TelegramLoginController::stopQrTimer() {
    qrTimer_.stop();
}

// ---- Actions -------------------------------------------------------------------------------------

void TelegramLoginController::submitPhone() {
    if (busy_ || !isActive()) return;
    touched_ = true;
    // Length is counted after trimming, so the default "+95" (3 characters) is refused while
    // "+95912345" (9 characters) passes.
    if (phone_.trimmed().size() < 8) {
        showOwnNotice(kEnterPhone);
        return;
    }
    // The phone is captured at submission, so later edits do not change the request. A null
    // handler sends every failure to describeLoginError.
    async::detach(runBusyAction(Self(this), [phone = phone_](Self self) -> QCoro::Task<void> {
        co_await self->backend_->sendLoginCode(phone.trimmed());
        // The screen may have closed during the call; nothing is touched then.
        if (!activeOf(self)) co_return;
        // Clears any earlier code so it is not resubmitted against the new one.
        self->setCode({});
        self->setStep(Step::Code);
        self->showOwnNotice(kCodeSent);
    }, nullptr), "Login action");
}

void TelegramLoginController::submitCode() {
    if (busy_ || !isActive()) return;
    const QString code = code_.trimmed();
    if (code.isEmpty()) {
        showOwnNotice(kEnterCode);
        return;
    }
    async::detach(runBusyAction(Self(this), [phone = phone_, code](Self self) -> QCoro::Task<void> {
        const CodeSignInResult result = co_await self->backend_->signInWithCode(phone.trimmed(), code);
        if (!activeOf(self)) co_return;
        if (result.completed) {
            co_await completeSignIn(self, result.status);
        } else {
            // Not completed means the account has two-step verification.
            self->setStep(Step::Password);
        }
    }, &TelegramLoginController::handleCodeError), "Login action");
}

void TelegramLoginController::submitPassword() {
    if (busy_ || !isActive()) return;
    // The password is not trimmed: spaces can belong to it, and only an empty one is refused.
    if (password_.isEmpty()) {
        showOwnNotice(kEnterPassword);
        return;
    }
    // The QR flag is read at submission and picks the QR or phone password call.
    async::detach(runBusyAction(Self(this), [password = password_, qr = qrPasswordFlow_](Self self) -> QCoro::Task<void> {
        // Not a conditional expression: g++ 12 mishandles co_await inside one.
        TelegramAuthStatus status;
        if (qr) {
            status = co_await self->backend_->submitQrPassword(password);
        } else {
            status = co_await self->backend_->submitPassword(password);
        }
        // The flag is reset whenever the object still exists, even when closing.
        if (!self) co_return;
        self->qrPasswordFlow_ = false;
        if (!activeOf(self)) co_return;
        co_await completeSignIn(self, status);
    }, nullptr), "Login action");
}

void TelegramLoginController::submitStep() {
    switch (step_) {
        case Step::Phone: submitPhone(); break;
        case Step::Code: submitCode(); break;
        case Step::Password: submitPassword(); break;
        case Step::Qr: break;
    }
}

void TelegramLoginController::startQr() {
    if (busy_ || !isActive()) return;
    touched_ = true;
    // A complete answer means the account is already authorized, so sign-in completes without
    // showing a QR code.
    async::detach(runBusyAction(Self(this), [](Self self) -> QCoro::Task<void> {
        const QrLoginStatus status = co_await self->backend_->startQrLogin();
        if (!activeOf(self)) co_return;
        if (status.complete) {
            co_await completeSignIn(self, status.user);
            co_return;
        }
        self->setQrStatus(status);
        self->qrPasswordFlow_ = false;
        self->setStep(status.passwordNeeded ? Step::Password : Step::Qr);
        if (!status.passwordNeeded) {
            // Stop then start restarts the full interval for a fresh code.
            self->stopQrTimer();
            self->startQrTimer();
        }
    }, nullptr), "Login action");
}

void TelegramLoginController::changePhoneNumber() {
    if (busy_ || !isActive()) return;
    setStep(Step::Phone);
}

// Refused links get a notice. Accepted ones go to openLink, which falls back to the clipboard.
void TelegramLoginController::openTelegramLink() {
    const QString link = qrUrl().trimmed();
    if (link.isEmpty()) return;
    if (!isLaunchableQrLink(link)) {
        showOwnNotice(kQrLinkRefused);
        return;
    }
    async::detach(openLink(Self(this), link), "QR link");
}

bool TelegramLoginController::leave() {
    if (!canPop_) return false;
    // Closing makes isActive false, so every pending coroutine stops touching the screen. touched_
    // also blocks a late automatic sign-in.
    closing_ = true;
    touched_ = true;
    emit closeRequested();
    return true;
}

void TelegramLoginController::closeRefused() {
    // Only closing is undone; the form stays touched.
    closing_ = false;
}

void TelegramLoginController::pollQrTick() {
    if (!isActive()) return;
    // polling_ keeps at most one poll in flight, and pollOnce clears it on every road.
    emit qrChanged();  // the countdown moves on between answers
    if (busy_ || polling_ || step_ != Step::Qr) return;
    polling_ = true;
    async::detach(pollOnce(Self(this)), "QR login poll");
}

// ---- Coroutines ----------------------------------------------------------------------------------

QCoro::Task<void> TelegramLoginController::checkExistingSession(Self self) {
    // Snapshots the session generation, phone and uid. apply accepts an answer only when all three
    // are unchanged, the user has done nothing, and the status is authorized.
    const std::shared_ptr<LoginBackend> backend = self->backend_;
    const int generation = backend->sessionGeneration();
    const QString phone = self->phone_;
    const QString uid = backend->signedInUid();

    const auto apply = [self, backend, generation, phone, uid](const TelegramAuthStatus& status) {
        return activeOf(self) && backend->sessionGeneration() == generation && backend->signedInUid() == uid &&
               !self->busy_ && !self->completing_ && !self->touched_ && self->step_ == Step::Phone &&
               self->phone_ == phone && status.authorized;
    };

    // The one request is awaited through the promise, so a first wait that times out can be
    // followed by a second wait on the same answer. For example, an authorized answer after 10 s
    // still signs in if the form stayed untouched.
    async::Promise<TelegramAuthStatus> answer;
    answer.settleFrom(backend->fetchStatus());
    bool late = false;
    try {
        const TelegramAuthStatus status = co_await async::withTimeout(answer.wait(), self->initialCheckWait_);
        if (apply(status)) co_await completeSignIn(self, status);
    } catch (const async::TimeoutException&) {
        late = true;
    } catch (...) {
        // The form is shown either way; a failed check is not the user's concern.
    }
    // The form is shown after the first wait whatever its outcome; failures other than a time-out
    // get no second wait.
    if (activeOf(self)) self->setChecking(false);
    if (!late) co_return;
    try {
        const TelegramAuthStatus status = co_await answer.wait();
        if (apply(status)) co_await completeSignIn(self, status);
    } catch (...) {
    }
}

// Errors are swallowed here, not rethrown, since the task is detached.
QCoro::Task<void> TelegramLoginController::runBusyAction(Self self, Action action, ErrorHandler handler) {
    if (!self || self->busy_ || !self->isActive()) co_return;
    // The action's calls run on the backend even when the screen goes meanwhile.
    const std::shared_ptr<LoginBackend> backend = self->backend_;
    self->setBusy(true);
    std::exception_ptr failure;
    try {
        co_await action(self);
    } catch (...) {
        failure = std::current_exception();
    }
    // The handler is asked first; when it claims the failure, nothing else is shown.
    if (failure && activeOf(self) && !(handler && handler(self, failure)))
        self->showMessage(describeLoginError(failure));
    if (activeOf(self)) self->setBusy(false);
}

// Expiry keeps the Code step and clears the code. Invalid only clears the code. Anything else
// returns false, and runBusyAction shows the generic text.
bool TelegramLoginController::handleCodeError(const Self& self, std::exception_ptr error) {
    switch (classifyCodeError(loginErrorText(error))) {
        case CodeError::expired:
            self->setCode({});
            self->setStep(Step::Code);
            self->showOwnNotice(kCodeExpired);
            return true;
        case CodeError::invalid:
            self->setCode({});
            self->showOwnNotice(kCodeInvalid);
            return true;
        case CodeError::none: break;
    }
    return false;
}

QCoro::Task<void> TelegramLoginController::completeSignIn(Self self, TelegramAuthStatus status) {
    if (!activeOf(self)) co_return;
    const std::shared_ptr<LoginBackend> backend = self->backend_;
    const int generation = backend->sessionGeneration();
    self->setCompleting(true);
    // Generation snapshot: a session reset during any wait makes the rest stop silently.
    const auto stillCurrent = [&] { return activeOf(self) && backend->sessionGeneration() == generation; };
    std::exception_ptr failure;
    try {
        // A Firebase user is needed before the account service can be called.
        if (backend->signedInUid().isEmpty()) co_await backend->ensureFirebaseUser();
        if (stillCurrent()) {
            const QString uid = backend->signedInUid();
            const auto sameUser = [&] { return stillCurrent() && backend->signedInUid() == uid; };
            // Re-fetches when the status is unauthorized or carries neither an id nor a phone, for
            // example authorized with both blank.
            if (!status.authorized || (status.id.trimmed().isEmpty() && status.phone.trimmed().isEmpty()))
                status = co_await backend->fetchStatus();
            if (sameUser()) {
                // Thrown to the caller, which shows it through describeLoginError.
                if (!status.authorized) throw TelegramAuthException(textOf(kSignInIncomplete));
                const CompletionValues values = completionValues(status, self->phone_);
                co_await backend->completeTelegramSignIn(values.accountId, values.displayName, values.phone);
                if (sameUser()) {
                    const QString text = textOf(kAccountConnected);
                    emit self->successNotice(text, kSuccessNoticeMs);
                    if (self->showSuccess_) self->showSuccess_(text, kSuccessNoticeMs);
                    // Leaving now: nothing more is shown, and the helper's login is not cancelled.
                    self->closing_ = true;
                    emit self->closeRequested();
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Once the screen has closed, completing_ stays true; the destructor reads that to skip the QR
    // cancel.
    if (activeOf(self)) self->setCompleting(false);
    // Rethrown only after completing is cleared, so the caller's error display sees a usable form.
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> TelegramLoginController::pollOnce(Self self) {
    const std::shared_ptr<LoginBackend> backend = self->backend_;
    try {
        const QrLoginStatus status = co_await backend->pollQrLogin();
        if (!activeOf(self)) {
            if (self) self->polling_ = false;
            co_return;
        }
        // Checked in order: complete, password needed, new URL, error, then a plain refresh such
        // as a new expiry for the same URL.
        if (status.complete) {
            self->stopQrTimer();
            self->setQrStatus(status);
            co_await completeSignIn(self, status.user);
        } else if (status.passwordNeeded) {
            self->stopQrTimer();
            // Routes the next password submission to the QR password call.
            self->qrPasswordFlow_ = true;
            self->setStep(Step::Password);
            self->showOwnNotice(kQrPasswordNeeded);
        } else if (!status.url.isEmpty() && status.url != self->qrUrl()) {
            self->setQrStatus(status);
        } else if (!status.error.isEmpty()) {
            self->showMessage(status.error);
        } else {
            self->setQrStatus(status);
        }
    } catch (...) {
        // The timer keeps running after a failure, so the next tick retries.
        if (activeOf(self)) self->showMessage(describeLoginError(std::current_exception()));
    }
    if (self) self->polling_ = false;
}

QCoro::Task<void> TelegramLoginController::openLink(Self self, QString link) {
    const std::shared_ptr<LoginBackend> backend = self->backend_;
    bool opened = false;
    try {
        // Exceptions count as not opened.
        opened = co_await backend->openExternal(QUrl(link));
    } catch (...) {
    }
    // No fallback once the controller is gone. While it is closing the link is still copied, but
    // the notice stays silent.
    if (opened || !self) co_return;
    backend->copyToClipboard(link);
    self->showOwnNotice(kQrLinkCopied);
}

}  // namespace solv::telegram
