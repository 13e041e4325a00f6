// The sign-out coordinator: both steps run, a failure locks until a retry succeeds, and a second
// press joins the run in flight.
#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/services/sign_out_coordinator.h"
#include "platform/async/timeout.h"
#include "tests/support/coro_wait.h"

using namespace solv::services;
using namespace std::chrono_literals;
using Phase = SessionTerminationPhase;

namespace {

// Drives the coroutine to completion through waitFor and hands back its value, so each check can
// read a run's outcome as a plain result.
template <typename T>
T finish(QCoro::Task<T> task) {
    return solv::testing::waitFor(std::move(task));
}

// Steps that count their calls and fail while told to.
struct Steps {
    // Each lambda handed to the coordinator holds this struct through a shared_ptr, so the counts
    // the test reads afterwards include calls made later by a retry.
    int prepares = 0;
    int works = 0;
    // These flags are read at call time, so a test can change one between a failed run and a
    // retry, as failureLocksUntilARetrySucceeds does with workFails.
    bool prepareFails = false;
    bool workFails = false;
    // Zero means no wait. A positive value keeps the run unfinished, which lets checks and extra
    // presses happen while it is in flight.
    std::chrono::milliseconds workTakes{0};
};

QCoro::Task<void> runWork(std::shared_ptr<Steps> steps) {
    // The count goes up before the delay and before the throw, so a failing or slow work step
    // still counts as one call.
    ++steps->works;
    if (steps->workTakes.count() > 0) co_await solv::async::delay(steps->workTakes);
    if (steps->workFails) throw std::runtime_error("work failed");
}

SignOutCoordinator::Work workOf(const std::shared_ptr<Steps>& steps) {
    // Each call of the returned Work starts a fresh runWork task, so a retry of the stored steps
    // runs the work again instead of awaiting a finished task.
    return [steps] { return runWork(steps); };
}

SignOutCoordinator::Prepare prepareOf(const std::shared_ptr<Steps>& steps) {
    return [steps] {
        // The count goes up before the throw, so a failing prepare is still counted once.
        ++steps->prepares;
        if (steps->prepareFails) throw std::runtime_error("prepare failed");
    };
}

struct PhaseLog {
    explicit PhaseLog(const SignOutCoordinator& coordinator)
        : subscription(coordinator.listen([this](Phase phase) { phases.push_back(phase); })) {}
    // This member is declared before subscription, so the vector already exists when the listener
    // is attached in the constructor.
    std::vector<Phase> phases;
    solv::async::Subscription subscription;
};

}  // namespace

class SignOutCoordinatorTest : public QObject {
    Q_OBJECT

private slots:
    void runsBothSteps_data() {
        QTest::addColumn<bool>("prepareFails");
        QTest::addColumn<bool>("workFails");
        QTest::newRow("both succeed") << false << false;
        QTest::newRow("prepare fails") << true << false;
        QTest::newRow("work fails") << false << true;
        QTest::newRow("both fail") << true << true;
    }
    void runsBothSteps() {
        QFETCH(bool, prepareFails);
        QFETCH(bool, workFails);
        SignOutCoordinator coordinator;
        PhaseLog log(coordinator);
        auto steps = std::make_shared<Steps>();
        steps->prepareFails = prepareFails;
        steps->workFails = workFails;
        steps->workTakes = 20ms;

        QCoro::Task<bool> run = coordinator.run(workOf(steps), prepareOf(steps));
        // This is checked before finish. The coordinator is already terminating as soon as run
        // returns, and the 20 ms work delay keeps the run from ending first.
        QCOMPARE(coordinator.phase(), Phase::terminating);
        // The run succeeds only when neither step throws. For example, the "prepare fails" row
        // expects false and the failed phase.
        const bool ok = !prepareFails && !workFails;
        QCOMPARE(finish(std::move(run)), ok);
        // The work runs even after the prepare step failed.
        QCOMPARE(steps->prepares, 1);
        QCOMPARE(steps->works, 1);
        const Phase end = ok ? Phase::idle : Phase::failed;
        QCOMPARE(coordinator.phase(), end);
        // listen reports only changes. Unlike phases() in the last test, it gives no initial idle
        // entry, so the log holds exactly two entries.
        QCOMPARE(log.phases, (std::vector<Phase>{Phase::terminating, end}));
        QVERIFY(!coordinator.isRunning());
    }

    void failureLocksUntilARetrySucceeds() {
        SignOutCoordinator coordinator;
        PhaseLog log(coordinator);
        auto steps = std::make_shared<Steps>();
        steps->workFails = true;
        QCOMPARE(finish(coordinator.run(workOf(steps), prepareOf(steps))), false);

        // Another press while failed runs nothing, neither its own steps nor the stored ones.
        auto other = std::make_shared<Steps>();
        // While the coordinator is failed, run returns false without calling either set of steps.
        QCOMPARE(finish(coordinator.run(workOf(other), prepareOf(other))), false);
        QCOMPARE(other->prepares + other->works, 0);
        QCOMPARE(steps->works, 1);
        QCOMPARE(coordinator.phase(), Phase::failed);

        // A failing retry repeats both steps and stays locked; a succeeding one unlocks.
        QCOMPARE(finish(coordinator.retry()), false);
        steps->workFails = false;
        QCOMPARE(finish(coordinator.retry()), true);
        // The count reaches three: one from the first run, one from the failing retry and one from
        // the succeeding retry, all made with the stored steps.
        QCOMPARE(steps->prepares, 3);
        QCOMPARE(steps->works, 3);
        QCOMPARE(coordinator.phase(), Phase::idle);
        // There is one terminating entry per attempt, and each attempt's outcome follows it:
        // failed, failed, idle. The refused run in between adds nothing.
        QCOMPARE(log.phases, (std::vector<Phase>{Phase::terminating, Phase::failed, Phase::terminating,
                                                 Phase::failed, Phase::terminating, Phase::idle}));

        // The steps are forgotten after the success: a retry when idle runs nothing.
        QCOMPARE(finish(coordinator.retry()), true);
        // The retry while idle reported true but left the count at three.
        QCOMPARE(steps->works, 3);
        // And a new run takes its own steps.
        QCOMPARE(finish(coordinator.run(workOf(other), prepareOf(other))), true);
        QCOMPARE(other->works, 1);
    }

    void secondPressJoinsTheRun() {
        SignOutCoordinator coordinator;
        auto first = std::make_shared<Steps>();
        first->workTakes = 100ms;
        auto second = std::make_shared<Steps>();
        // With 100 ms of work, the first run is still in flight when the second run and the retry
        // are called.
        QCoro::Task<bool> a = coordinator.run(workOf(first), prepareOf(first));
        QCoro::Task<bool> b = coordinator.run(workOf(second), prepareOf(second));
        QCoro::Task<bool> c = coordinator.retry();
        QVERIFY(coordinator.isRunning());
        // Finishing b runs the event loop until the shared run ends, so a and c are already
        // complete when they are checked.
        QCOMPARE(finish(std::move(b)), true);
        QVERIFY(a.isReady());
        QVERIFY(c.isReady());
        QCOMPARE(finish(std::move(a)), true);
        QCOMPARE(finish(std::move(c)), true);
        QCOMPARE(first->works, 1);
        // The second press joined the run in flight, so its own steps were never called.
        QCOMPARE(second->prepares + second->works, 0);
    }

    void phasesStreamStartsWithTheCurrentPhase() {
        SignOutCoordinator coordinator;
        auto steps = std::make_shared<Steps>();
        steps->workFails = true;
        QCOMPARE(finish(coordinator.run(workOf(steps), prepareOf(steps))), false);
        std::vector<Phase> seen;
        auto subscription = coordinator.phases().listen([&seen](Phase phase) { seen.push_back(phase); });
        // The phases() stream gives the current phase to a new listener, here failed from the
        // earlier run. QTRY_COMPARE allows that delivery to arrive through the event loop.
        QTRY_COMPARE(seen, std::vector<Phase>{Phase::failed});
    }
};

QTEST_GUILESS_MAIN(SignOutCoordinatorTest)
#include "sign_out_coordinator_test.moc"
