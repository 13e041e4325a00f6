// The support conversation in Telegram, opened from the menu drawer and the account-blocked screen.
#pragma once

#include <QCoroTask>
#include <QString>

namespace solv::shell {

// Typed into the chat when it opens, so the support team sees where the message comes from.
inline constexpr const char* kSupportChatGreeting = "Solvantine";

// "https://<host>/<user name>?text=Solvantine"; a leading "@" of the user name is dropped. Empty
// when the user name or the host is blank or the user name is not a plain name, so that a
// deployment without a support contact opens nothing rather than some other page.
[[nodiscard]] QString supportChatUrl(const QString& userName, const QString& host);

// The support chat of this deployment (its support user name on the primary Telegram link host),
// opened through openExternalLink: failures are swallowed there.
QCoro::Task<void> openSupportChat();

}  // namespace solv::shell
