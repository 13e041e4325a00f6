/*
 * Backs the account-blocked screen: a blank reason falls back to fixed text, the support chat
 * opens as a detached task, and logout is only signalled.
 */
#include "app/shell/account_blocked.h"

#include "app/shell/support_chat.h"
#include "platform/async/detach.h"

namespace solv::shell {

QString accountBlockedReasonText(const QString& reason) {
    const QString trimmed = reason.trimmed();
    return trimmed.isEmpty() ? QString::fromUtf8(kAccountBlockedFallbackReason) : trimmed;
}

void AccountBlockedModel::setReason(const QString& reason) {
    // Equal reasons emit nothing, so reasonText bindings are not re-evaluated.
    if (reason == reason_) return;
    reason_ = reason;
    emit reasonChanged();
}

void AccountBlockedModel::contactAdmin() {
    async::detach(openSupportChat(), "Support chat");
}

void AccountBlockedModel::logout() {
    emit logoutRequested();
}

}  // namespace solv::shell
