#include <QElapsedTimer>
#include <QTest>

#include <stdexcept>

#include "platform/async/async.h"
#include "platform/async/limiter.h"
#include "platform/async/worker.h"
#include "tests/support/coro_wait.h"

using namespace std::chrono_literals;

namespace solv::async {

template <typename T>
T settle(QCoro::Task<T> task) {
    return solv::testing::waitFor(std::move(task));
}
namespace {

// A task that finishes when the test says so.
struct Gate {
    std::shared_ptr<detail::Completion<int>> state = std::make_shared<detail::Completion<int>>();
    void open(int value) { state->complete(value); }
    void fail(const char* text) { state->fail(std::make_exception_ptr(std::runtime_error(text))); }
};

QCoro::Task<int> waitGate(std::shared_ptr<detail::Completion<int>> state) {
    detail::Completion<int>::Awaiter wait{state};
    co_return co_await wait;
}

QCoro::Task<int> recordAfter(std::vector<QString>* log, QString name, std::chrono::milliseconds wait,
                             int value, bool fail) {
    log->push_back(name + " start");
    co_await delay(wait);
    log->push_back(name + " end");
    if (fail) throw std::runtime_error(name.toStdString());
    co_return value;
}

// Holds a place of the limiter until the gate opens.
QCoro::Task<void> holdUntil(Limiter* limiter, std::vector<QString>* log, QString name,
                            std::shared_ptr<detail::Completion<int>> gate) {
    const Limiter::Slot slot = co_await limiter->acquire();
    log->push_back(name);
    co_await waitGate(std::move(gate));
}

QCoro::Task<void> storeAfter(bool* stored, std::chrono::milliseconds wait) {
    co_await delay(wait);
    *stored = true;
}

QCoro::Task<int> failNow() {
    throw std::runtime_error("boom");
    co_return 0;
}

template <typename T>
std::shared_ptr<std::optional<T>> capture(QCoro::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    task.then([out](T value) { *out = std::move(value); });
    return out;
}

}  // namespace

class AsyncTest : public QObject {
    Q_OBJECT

private slots:
    void singleFlightSharesOneRun() {
        SingleFlight<int> flight;
        int starts = 0;
        Gate gate;
        auto start = [&starts, &gate]() -> QCoro::Task<int> {
            ++starts;
            return waitGate(gate.state);
        };
        auto first = flight.run(start);
        auto second = flight.run(start);
        QVERIFY(flight.isRunning());
        gate.open(7);
        QCOMPARE(settle(std::move(first)), 7);
        QCOMPARE(settle(std::move(second)), 7);
        QCOMPARE(starts, 1);
        QVERIFY(!flight.isRunning());

        // Cleared after it ended: the next caller starts a new run.
        Gate again;
        auto third = flight.run([&starts, &again]() -> QCoro::Task<int> {
            ++starts;
            return waitGate(again.state);
        });
        again.open(8);
        QCOMPARE(settle(std::move(third)), 8);
        QCOMPARE(starts, 2);
    }

    void keyedFlightsSharePerKey() {
        KeyedSingleFlight<QString, int> flights;
        int starts = 0;
        Gate a;
        Gate b;
        auto first = flights.run("a", [&starts, &a]() -> QCoro::Task<int> {
            ++starts;
            return waitGate(a.state);
        });
        auto joined = flights.run("a", [&starts]() -> QCoro::Task<int> {
            ++starts;
            return failNow();
        });
        auto other = flights.run("b", [&starts, &b]() -> QCoro::Task<int> {
            ++starts;
            return waitGate(b.state);
        });
        QCOMPARE(starts, 2);
        b.open(2);
        QCOMPARE(settle(std::move(other)), 2);
        QVERIFY(flights.isRunning("a"));
        QVERIFY(!flights.isRunning("b"));
        a.open(1);
        QCOMPARE(settle(std::move(first)), 1);
        QCOMPARE(settle(std::move(joined)), 1);
        QVERIFY(!flights.isRunning("a"));
    }

    void singleFlightSharesTheErrorAndClears() {
        SingleFlight<int> flight;
        Gate gate;
        auto start = [&gate]() -> QCoro::Task<int> { return waitGate(gate.state); };
        auto first = flight.run(start);
        auto second = flight.run(start);
        gate.fail("no network");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, settle(std::move(first)));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, settle(std::move(second)));
        QVERIFY(!flight.isRunning());

        // A start that throws before its first suspension is an error of the run too.
        auto third = flight.run([]() -> QCoro::Task<int> { throw std::logic_error("bad start"); });
        QVERIFY_THROWS_EXCEPTION(std::logic_error, settle(std::move(third)));
        QVERIFY(!flight.isRunning());
        QCOMPARE(settle(flight.run([]() -> QCoro::Task<int> {
                     return waitGate([] {
                         auto s = std::make_shared<detail::Completion<int>>();
                         s->complete(3);
                         return s;
                     }());
                 })),
                 3);
    }

    void serialChainRunsOneAfterAnotherWhateverTheOutcome() {
        SerialChain chain;
        std::vector<QString> log;
        auto a = chain.enqueue<int>([&log] { return recordAfter(&log, "a", 40ms, 1, false); });
        auto b = chain.enqueue<int>([&log] { return recordAfter(&log, "b", 5ms, 2, true); });
        auto c = chain.enqueue<int>([&log] { return recordAfter(&log, "c", 1ms, 3, false); });
        QVERIFY(chain.isBusy());
        QCOMPARE(settle(std::move(c)), 3);
        QCOMPARE(settle(std::move(a)), 1);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, settle(std::move(b)));
        const std::vector<QString> expected{"a start", "a end", "b start", "b end", "c start", "c end"};
        QCOMPARE(log, expected);
        QVERIFY(!chain.isBusy());
    }

    void serialChainSurvivesAnOperationThatThrowsAtOnce() {
        SerialChain chain;
        auto bad = chain.enqueue<int>([] { return failNow(); });
        auto good = chain.enqueue<void>([]() -> QCoro::Task<void> { co_return; });
        settle(std::move(good));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, settle(std::move(bad)));
    }

    void limiterRunsAtMostItsCapacityInOrder() {
        Limiter limiter(2);
        std::vector<QString> log;
        Gate a, b, c, d;
        auto ta = holdUntil(&limiter, &log, "a", a.state);
        auto tb = holdUntil(&limiter, &log, "b", b.state);
        auto tc = holdUntil(&limiter, &log, "c", c.state);
        auto td = holdUntil(&limiter, &log, "d", d.state);
        QCOMPARE(log, (std::vector<QString>{"a", "b"}));
        QCOMPARE(limiter.running(), 2);
        QCOMPARE(limiter.waiting(), 2);

        b.fail("ended badly");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, settle(std::move(tb)));
        QTRY_COMPARE(log.size(), size_t(3));
        QCOMPARE(log.back(), "c");
        QCOMPARE(limiter.waiting(), 1);

        for (Gate* gate : {&a, &c, &d}) gate->open(0);
        settle(std::move(ta));
        settle(std::move(tc));
        settle(std::move(td));
        QCOMPARE(log, (std::vector<QString>{"a", "b", "c", "d"}));
        QCOMPARE(limiter.running(), 0);
        QCOMPARE(limiter.waiting(), 0);
    }

    void workerHandsBackValueOrError() {
        std::function<int()> work = [] { return 7; };
        QCOMPARE(settle(onWorker(std::move(work))), 7);
        std::function<void()> failing = [] { throw std::runtime_error("failed on the pool"); };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, settle(onWorker(std::move(failing))));
    }

    void timeoutAbandonsTheWaitNotTheWork() {
        bool stored = false;
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(TimeoutException, settle(withTimeout(storeAfter(&stored, 300ms), 20ms)));
        QVERIFY(!stored);
        QTRY_VERIFY_WITH_TIMEOUT(stored, 10000);  // the work still ends and stores its result

        std::vector<QString> log;
        QCOMPARE(settle(withTimeout(recordAfter(&log, "fast", 1ms, 5, false), 10s)), 5);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 settle(withTimeout(recordAfter(&log, "err", 1ms, 0, true), 10s)));
    }

    void delayWaitsAtLeastItsDuration() {
        QElapsedTimer clock;
        clock.start();
        settle(delay(30ms));
        QVERIFY(clock.elapsed() >= 25);
    }

    void streamDeliversUntilCancelled() {
        int listens = 0;
        int cancels = 0;
        StreamController<int> controller([&listens] { ++listens; }, [&cancels] { ++cancels; });
        std::vector<int> a;
        std::vector<int> b;
        std::vector<QString> errors;
        auto subA = controller.stream().listen([&a](const int& v) { a.push_back(v); },
                                               [&errors](std::exception_ptr e) {
                                                   try {
                                                       std::rethrow_exception(e);
                                                   } catch (const std::exception& ex) {
                                                       errors.push_back(ex.what());
                                                   }
                                               });
        Subscription subB = controller.stream().listen([&b](const int& v) { b.push_back(v); });
        QCOMPARE(listens, 1);
        controller.add(1);
        controller.addError(std::make_exception_ptr(std::runtime_error("lost")));
        subB.cancel();
        QVERIFY(!subB.isActive());
        controller.add(2);
        QCOMPARE(a, (std::vector<int>{1, 2}));
        QCOMPARE(b, (std::vector<int>{1}));
        QCOMPARE(errors, (std::vector<QString>{"lost"}));
        QCOMPARE(cancels, 0);
        { Subscription moved = std::move(subA); }  // destroying the handle cancels
        QCOMPARE(cancels, 1);
        controller.add(3);
        QCOMPARE(a.size(), size_t(2));
        QVERIFY(!controller.hasListener());
    }

    void cancelDuringDeliveryStopsTheRestOfIt() {
        StreamController<int> controller;
        Subscription second;
        std::vector<int> got;
        auto first = controller.stream().listen([&second](const int&) { second.cancel(); });
        second = controller.stream().listen([&got](const int& v) { got.push_back(v); });
        controller.add(1);
        QVERIFY(got.empty());
    }

    void subscriptionOutlivesItsController() {
        Subscription sub;
        {
            StreamController<int> controller([] {}, [] { QFAIL("hook of a destroyed controller ran"); });
            sub = controller.stream().listen([](const int&) {});
        }
        sub.cancel();
        QVERIFY(!sub.isActive());
        QVERIFY(!Stream<int>().listen([](const int&) {}).isActive());
    }

    void observableValueReplaysThenFollows() {
        ObservableValue<QString> value(QStringLiteral("a"));
        std::vector<QString> changes;
        auto changeSub = value.listen([&changes](const QString& v) { changes.push_back(v); });
        value.set(QStringLiteral("a"));  // unchanged: nobody hears it
        QVERIFY(changes.empty());

        std::vector<QString> seen;
        auto sub = value.stream().listen([&seen](const QString& v) { seen.push_back(v); });
        QVERIFY(seen.empty());  // handed over from the event loop
        QTRY_COMPARE(seen, (std::vector<QString>{"a"}));
        value.set(QStringLiteral("b"));
        QCOMPARE(seen, (std::vector<QString>{"a", "b"}));
        QCOMPARE(changes, (std::vector<QString>{"b"}));

        // A change before the hand-over: the late listener sees the newest value once.
        std::vector<QString> late;
        auto lateSub = value.stream().listen([&late](const QString& v) { late.push_back(v); });
        value.set(QStringLiteral("c"));
        QTest::qWait(20);
        QCOMPARE(late, (std::vector<QString>{"c"}));

        // Cancelled before the hand-over: nothing arrives.
        std::vector<QString> cancelled;
        auto gone = value.stream().listen([&cancelled](const QString& v) { cancelled.push_back(v); });
        gone.cancel();
        QTest::qWait(20);
        QVERIFY(cancelled.empty());
    }

    void firstValueTakesOneAndLeaves() {
        StreamController<int> controller;
        auto first = capture(firstValue(controller.stream()));
        QVERIFY(controller.hasListener());
        controller.add(4);
        controller.add(5);
        QTRY_COMPARE(first->value_or(-1), 4);
        QVERIFY(!controller.hasListener());

        auto failing = firstValue(controller.stream());
        controller.addError(std::make_exception_ptr(std::runtime_error("x")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, settle(std::move(failing)));
    }
};

}  // namespace solv::async

QTEST_GUILESS_MAIN(solv::async::AsyncTest)
#include "async_test.moc"
