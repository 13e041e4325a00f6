#include "app/ui/external_link.h"

#include "platform/async/detach.h"
#include "platform/launcher/url_launcher.h"

namespace solv::ui {

QCoro::Task<void> openExternalLink(QString link) {
    const QString text = link.trimmed();
    if (text.isEmpty()) co_return;
    const QUrl uri(text, QUrl::TolerantMode);
    if (!uri.isValid()) co_return;
    try {
        co_await launchExternal(uri);
    } catch (...) {
        // Opening a link is best effort; the screen has nothing to show for a failure.
    }
}

QCoro::Task<bool> launchExternal(QUrl uri) {
    co_return co_await launcher::launchUrl(uri.toString());
}

void ExternalLink::open(const QString& link) {
    async::detach(openExternalLink(link), "External link");
}

}  // namespace solv::ui
