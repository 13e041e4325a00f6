/*
 * Builds a chat link from a support user name and a link host, refusing anything but a plain name
 * on a non-blank host, and opens it through the shared external-link helper.
 */
#include "app/shell/support_chat.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "app/media/link_rules.h"
#include "app/ui/external_link.h"
#include "solvantine/build_config.h"

namespace solv::shell {

QString supportChatUrl(const QString& userName, const QString& host) {
    QString name = userName.trimmed();
    // Only one leading "@" goes: "@@help" becomes "@help" and then fails the plain-name check
    // below.
    if (name.startsWith(u'@')) name.remove(0, 1);
    const QString trimmedHost = host.trimmed();
    // Telegram user names are letters, digits and underscores; anything else would change the
    // path or the query of the link.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (trimmedHost.isEmpty() || !plainName.match(name).hasMatch()) return {};
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(trimmedHost);
    // The name is the whole path, so " @help_desk " gives "/help_desk".
    url.setPath(u'/' + name);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("text"), QString::fromLatin1(kSupportChatGreeting));
    url.setQuery(query);
    if (!url.isValid()) return {};
    return url.toString(QUrl::FullyEncoded);
}

QCoro::Task<void> openSupportChat() {
    const QString url = supportChatUrl(QString::fromUtf8(build::deployment::kSupportChatUsername),
                                       media::linkHosts().telegramPrimary());
    co_await ui::openExternalLink(url);
}

}  // namespace solv::shell
