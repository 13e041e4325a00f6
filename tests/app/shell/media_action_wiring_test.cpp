// The start-up's adapters between the details screen, the media action and the downloads: a
// source shows as saved exactly when the saved-copy lookup finds its request, and without a
// bridge every vault step fails as missing files.
#include <QTest>

#include "app/shell/media_action_wiring.h"
#include "tests/support/coro_wait.h"

using namespace solv;
using catalogue::SourceRequest;

namespace {

class OneSavedFilm final : public downloads::SavedCopySource {
public:
    QCoro::Task<QList<downloads::SavedCopyRecord>> readSavedDownloads() override {
        downloads::SavedCopyRecord record;
        record.path = QStringLiteral("/vault/harbour.vesk");
        record.fields.contentScope = QStringLiteral("movie");
        record.fields.mediaId = QStringLiteral("harbour");
        record.fields.originalSourceUrl = QStringLiteral("https://media.example/harbour.mp4");
        co_return QList<downloads::SavedCopyRecord>{record};
    }
    QCoro::Task<bool> isVaultFile(QString) override { co_return true; }
};

SourceRequest film(const QString& url, const QString& mediaId = QStringLiteral("harbour")) {
    SourceRequest request;
    request.url = url;
    request.mediaId = mediaId;
    return request;
}

}  // namespace

class MediaActionWiringTest : public QObject {
    Q_OBJECT

private slots:
    void savedSourcesAreTheFoundOnes() {
        const downloads::SavedDownloadIndex index(std::make_shared<OneSavedFilm>());
        shell::TitleSavedCopies finder(index);
        const SourceRequest saved = film(QStringLiteral("https://media.example/harbour.mp4"));
        const QList<SourceRequest> requests{
            film(QStringLiteral("https://media.example/other.mp4"), QStringLiteral("x")), saved};
        QCOMPARE(testing::waitFor(finder.findSavedCopies(requests)), QList<SourceRequest>{saved});
        QVERIFY(testing::waitFor(finder.findSavedCopies({})).isEmpty());
    }

    void vaultWithoutABridgeFailsAsMissingFiles() {
        shell::BridgeVault vault;
        QVERIFY_THROWS_EXCEPTION(downloads::ProtectedFilesMissingException,
                                 testing::waitFor(vault.openPlaybackLease(QStringLiteral("/vault/a.vesk"))));
        QVERIFY_THROWS_EXCEPTION(downloads::ProtectedFilesMissingException,
                                 testing::waitFor(vault.migrateToVault(QStringLiteral("/vault/a.mp4"))));
    }
};

QTEST_GUILESS_MAIN(MediaActionWiringTest)
#include "media_action_wiring_test.moc"
