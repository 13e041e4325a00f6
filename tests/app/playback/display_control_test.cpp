// Capture protection's queue and holder count, and the fullscreen answers, against a scripted
// host channel.
#include <QTest>

#include "app/playback/display_control.h"
#include "app/services/native_bridge.h"
#include "platform/async/timeout.h"
#include "tests/app/playback/scripted_display_channel.h"
#include "tests/support/coro_wait.h"

using namespace solv::playback;
using solv::engine::EncodableValue;
using solv::engine::MethodReply;
using solv::testing::ScriptedDisplayChannel;

// Registers both reply types with Qt's meta-type system, which QTest::addColumn and QFETCH need
// before a data column can hold them; the optional form lets a row carry "no answer" as
// std::nullopt.
Q_DECLARE_METATYPE(MethodReply)
Q_DECLARE_METATYPE(std::optional<MethodReply>)

namespace {

// A success reply carrying true: the only answer these tests count as the host granting a request.
MethodReply yes() {
    return MethodReply::makeSuccess(EncodableValue(true));
}

// Members are built in declaration order, so channel and bridge exist before the manager that is
// given them. The third argument is true here, and notRequiredNeverAsksTheHost shows that false
// makes the manager never call the channel.
struct DisplayRig {
    ScriptedDisplayChannel channel;
    solv::services::NativeBridge bridge;
    CaptureProtectionManager manager{channel, bridge, true, std::chrono::milliseconds(60)};
};

}  // namespace

class DisplayControlTest : public QObject {
    Q_OBJECT

private slots:
    // Only the first holder switches protection on and only the last one switches it off.
    void protectionFollowsTheHolders() {
        DisplayRig d;
        // Two replies, but only two host calls happen in this test: the first acquire consumes
        // one, and the last release consumes the other.
        d.channel.script = {yes(), yes()};
        auto first = solv::testing::waitFor(d.manager.acquireCaptureProtection());
        auto second = solv::testing::waitFor(d.manager.acquireCaptureProtection());
        QCOMPARE(d.manager.holders(), 2);
        // The second acquire only raised the count; the host was asked once.
        QCOMPARE(d.channel.calls, QStringList{"setCaptureProtection true"});

        // Releasing one of two holders only lowers the count; no reply is consumed.
        solv::testing::waitFor(first->release());
        QCOMPARE(d.manager.holders(), 1);
        QCOMPARE(d.channel.calls.size(), 1);
        solv::testing::waitFor(second->release());
        QCOMPARE(d.manager.holders(), 0);
        QCOMPARE(d.channel.calls, (QStringList{"setCaptureProtection true", "setCaptureProtection false"}));

        // Released twice, a lease asks the host once.
        solv::testing::waitFor(second->release());
        // The second release of the same lease neither called the host nor pushed the count below
        // 0.
        QCOMPARE(d.channel.calls.size(), 2);
        QCOMPARE(d.manager.holders(), 0);
    }

    // Refusals in every form fail the acquire, keep the count at 0, and the next acquire asks again.
    void refusedAcquireLeavesNoHolder_data() {
        QTest::addColumn<std::optional<MethodReply>>("reply");
        QTest::newRow("false") << std::optional(MethodReply::makeSuccess(EncodableValue(false)));
        QTest::newRow("not a bool") << std::optional(MethodReply::makeSuccess(EncodableValue("true")));
        QTest::newRow("error reply") << std::optional(MethodReply::makeError("PLAYER_DISPLAY", "unavailable"));
        QTest::newRow("no handler") << std::optional(MethodReply::makeNotImplemented());
        // An empty optional is a call the channel never answers. For an acquire, this fails with
        // the same exception as the refusals rather than a timeout.
        QTest::newRow("no answer") << std::optional<MethodReply>();
    }
    void refusedAcquireLeavesNoHolder() {
        QFETCH(std::optional<MethodReply>, reply);
        DisplayRig d;
        // The second entry serves the retry, which proves a refusal did not leave the manager
        // stuck.
        d.channel.script = {reply, yes()};
        QVERIFY_THROWS_EXCEPTION(CaptureProtectionUnavailableException,
                                 solv::testing::waitFor(d.manager.acquireCaptureProtection()));
        QCOMPARE(d.manager.holders(), 0);
        auto lease = solv::testing::waitFor(d.manager.acquireCaptureProtection());
        QCOMPARE(d.manager.holders(), 1);
        // Two "true" calls: the refused acquire did reach the host, and the retry asked again
        // instead of reusing anything.
        QCOMPARE(d.channel.calls, (QStringList{"setCaptureProtection true", "setCaptureProtection true"}));
    }

    // A release the host refuses or never answers fails, and the count stays decreased.
    void failedReleaseStillDropsTheHolder() {
        DisplayRig d;
        // Replies in order: the acquire succeeds, the release is refused with false, and the next
        // acquire succeeds.
        d.channel.script = {yes(), MethodReply::makeSuccess(EncodableValue(false)), yes()};
        auto lease = solv::testing::waitFor(d.manager.acquireCaptureProtection());
        QVERIFY_THROWS_EXCEPTION(CaptureProtectionReleaseException, solv::testing::waitFor(lease->release()));
        QCOMPARE(d.manager.holders(), 0);

        auto next = solv::testing::waitFor(d.manager.acquireCaptureProtection());
        // Replacing the script with one unanswered entry leaves the release's call open until the
        // manager gives up with TimeoutException.
        d.channel.script = {std::nullopt};
        QVERIFY_THROWS_EXCEPTION(solv::async::TimeoutException, solv::testing::waitFor(next->release()));
        QCOMPARE(d.manager.holders(), 0);
    }

    // One request at a time: an acquire waits for the release before it, and switches
    // protection on again.
    void requestsNeverInterleave() {
        DisplayRig d;
        d.channel.script = {yes()};
        auto lease = solv::testing::waitFor(d.manager.acquireCaptureProtection());
        // With no reply scripted, the channel keeps the call in pending, and the test answers it
        // by hand.
        d.channel.script = {std::nullopt};
        solv::async::Promise<void> released;
        // settleFrom starts both tasks without waiting, so the release and the acquire are in
        // flight together.
        released.settleFrom(lease->release());
        solv::async::Promise<std::shared_ptr<CaptureProtectionLease>> next;
        next.settleFrom(d.manager.acquireCaptureProtection());
        // QTRY_COMPARE spins the event loop until the release's call has reached the channel. Only
        // one call is pending, so the acquire has not been sent.
        QTRY_COMPARE(d.channel.pending.size(), std::size_t(1));
        QCOMPARE(d.channel.calls.last(), QStringLiteral("setCaptureProtection false"));
        QVERIFY(!next.isDone());

        // The script is set before the pending call is answered, so the acquire, sent once the
        // release finishes, gets yes.
        d.channel.script = {yes()};
        d.channel.pending.front().setValue(yes());
        QVERIFY(solv::testing::waitFor(next.wait()) != nullptr);
        QVERIFY(released.isDone());
        QCOMPARE(d.channel.calls, (QStringList{"setCaptureProtection true", "setCaptureProtection false",
                                               "setCaptureProtection true"}));
        QCOMPARE(d.manager.holders(), 1);
    }

    // Built without the rig and with the flag false. Both acquire and release complete with no
    // host call, and the count still returns to 0.
    void notRequiredNeverAsksTheHost() {
        ScriptedDisplayChannel channel;
        solv::services::NativeBridge bridge;
        CaptureProtectionManager manager(channel, bridge, false);
        auto lease = solv::testing::waitFor(manager.acquireCaptureProtection());
        solv::testing::waitFor(lease->release());
        QVERIFY(channel.calls.isEmpty());
        QCOMPARE(manager.holders(), 0);
    }

    void fullscreenAnswers_data() {
        QTest::addColumn<MethodReply>("reply");
        QTest::addColumn<bool>("result");
        QTest::newRow("true") << yes() << true;
        QTest::newRow("false") << MethodReply::makeSuccess(EncodableValue(false)) << false;
        QTest::newRow("error reply") << MethodReply::makeError("PLAYER_DISPLAY", "no") << false;
        // Only a success carrying true gives true. A false answer, an error reply and a missing
        // handler all give false rather than an exception.
        QTest::newRow("no handler") << MethodReply::makeNotImplemented() << false;
    }
    void fullscreenAnswers() {
        QFETCH(MethodReply, reply);
        QFETCH(bool, result);
        DisplayRig d;
        d.channel.script = {reply};
        QCOMPARE(solv::testing::waitFor(d.manager.setFullscreen(true)), result);
        QCOMPARE(d.channel.calls, QStringList{"setFullscreen true"});
    }
};

// Runs the slots under a QCoreApplication without a GUI; the .moc include supplies the meta-object
// for the Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(DisplayControlTest)
#include "display_control_test.moc"
