/*
 * Tests the coroutine toolkit in solv::async with Qt Test, covering single-flight sharing, a
 * serial chain, a capacity limiter, worker hand-off, timeouts, delays, streams and subscriptions,
 * promises, replay, detached coroutines and staleness tokens. Helpers in the anonymous namespace
 * build tasks the test controls. A Gate is backed by a Promise that the test settles by hand, and
 * recordAfter and holdUntil append to a shared log so order can be compared. settle blocks on a
 * task through the test support's waitFor. drainEventLoop flushes queued work, so checks made
 * straight after an action can tell synchronous effects from those the event loop delivers later.
 */
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#include "platform/async/async.h"
#include "platform/async/limiter.h"
#include "platform/async/worker.h"
#include "tests/support/coro_wait.h"

using namespace std::chrono_literals;

namespace solv::async {

// The tests below rely on this handing back the task's value, or rethrowing its exception where
// QVERIFY_THROWS_EXCEPTION wraps it.
template <typename T>
T settle(QCoro::Task<T> task) {
    return solv::testing::waitFor(std::move(task));
}
namespace {

// A task that finishes when the test says so.
struct Gate {
    // Copies of a Promise share one state (promiseSettlesOnceForEveryWaiter checks this), so a
    // task waiting on a copy taken from state still ends when open or fail is called here.
    Promise<int> state;
    void open(int value) { state.setValue(value); }
    void fail(const char* text) { state.setException(std::make_exception_ptr(std::runtime_error(text))); }
};

// Takes the promise by value so the returned task keeps its own copy of the shared state, whatever
// happens to the Gate.
QCoro::Task<int> waitGate(Promise<int> state) {
    return state.wait();
}

QCoro::Task<int> valueAfter(std::chrono::milliseconds wait, int value) {
    co_await delay(wait);
    co_return value;
}

// Runs the event loop until everything queued before this call has run.
void drainEventLoop() {
    // A zero-time single shot is queued behind everything already posted, so once it has run, all
    // earlier work has run too. QTRY_VERIFY spins the event loop until then and fails the test if
    // that never happens.
    bool drained = false;
    QTimer::singleShot(0, [&drained] { drained = true; });
    QTRY_VERIFY(drained);
}

// Logs a start and an end entry around the delay, so the log shows whether two runs overlapped. A
// failing run throws only after its end entry, so it leaves both entries behind.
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
                            Promise<int> gate) {
    // The slot lives in the coroutine frame until the coroutine ends, by value or by the gate's
    // exception. The name is logged only once a place is granted, so the log gives the order of
    // admission.
    const Limiter::Slot slot = co_await limiter->acquire();
    log->push_back(name);
    co_await waitGate(std::move(gate));
}

QCoro::Task<void> storeAfter(bool* stored, std::chrono::milliseconds wait) {
    co_await delay(wait);
    *stored = true;
}

// The co_return makes this a coroutine, so the exception is stored in the returned task and seen
// when the task is awaited, not thrown at the call.
QCoro::Task<int> failNow() {
    throw std::runtime_error("boom");
    co_return 0;
}

// Reads a task's value without blocking. The shared_ptr keeps the slot alive for the continuation,
// and the optional stays empty if the task fails.
template <typename T>
std::shared_ptr<std::optional<T>> capture(QCoro::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    task.then([out](T value) { *out = std::move(value); });
    return out;
}

}  // namespace

// Each private slot is one test case, and a slot ending in _data supplies the rows for the slot of
// the same name.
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
        // The second call arrives while the gate is still shut, so it joins the first run and
        // never calls start.
        auto first = flight.run(start);
        auto second = flight.run(start);
        QVERIFY(flight.isRunning());
        gate.open(7);
        QCOMPARE(settle(std::move(first)), 7);
        QCOMPARE(settle(std::move(second)), 7);
        // One start served both callers, and once the run ended the flight no longer counts as
        // running.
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

    // Runs are shared per key: joined arrives while key "a" is running, so its start, which would
    // fail, never runs. starts stays at 2 and joined gets a's value, 1.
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
        // Key "a" is still running after "b" ended, so a settled key does not clear the others.
        QVERIFY(flights.isRunning("a"));
        QVERIFY(!flights.isRunning("b"));
        a.open(1);
        QCOMPARE(settle(std::move(first)), 1);
        QCOMPARE(settle(std::move(joined)), 1);
        QVERIFY(!flights.isRunning("a"));
    }

    // Both callers of one failed run get its error, and the flight is cleared for the next run.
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
        // The exception is raised inside the lambda before any task exists, yet the run still
        // reports it through the task and clears.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, settle(std::move(third)));
        QVERIFY(!flight.isRunning());
        // A start whose promise is already settled ends normally after the failures above, showing
        // the flight kept no state from them.
        QCOMPARE(settle(flight.run([]() -> QCoro::Task<int> {
                     Promise<int> settled;
                     settled.setValue(3);
                     return waitGate(settled);
                 })),
                 3);
    }

    // The delays run opposite to the order, with a at 40 ms, b at 5 ms and c at 1 ms, so any
    // overlap would let c or b end before a. The log proves each run starts only after the one
    // before has ended, and b's failure does not stop c.
    void serialChainRunsOneAfterAnotherWhateverTheOutcome() {
        SerialChain chain;
        std::vector<QString> log;
        auto a = chain.enqueue<int>([&log] { return recordAfter(&log, "a", 40ms, 1, false); });
        auto b = chain.enqueue<int>([&log] { return recordAfter(&log, "b", 5ms, 2, true); });
        auto c = chain.enqueue<int>([&log] { return recordAfter(&log, "c", 1ms, 3, false); });
        QVERIFY(chain.isBusy());
        // c is last in the chain, so waiting for it lets a and b run to their ends first. Their
        // tasks are already settled when they are read next.
        QCOMPARE(settle(std::move(c)), 3);
        QCOMPARE(settle(std::move(a)), 1);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, settle(std::move(b)));
        const std::vector<QString> expected{"a start", "a end", "b start", "b end", "c start", "c end"};
        QCOMPARE(log, expected);
        QVERIFY(!chain.isBusy());
    }

    void serialChainSurvivesAnOperationThatThrowsAtOnce() {
        SerialChain chain;
        // This operation fails before its first suspension, yet the operation queued behind it
        // still runs to its end.
        auto bad = chain.enqueue<int>([] { return failNow(); });
        auto good = chain.enqueue<void>([]() -> QCoro::Task<void> { co_return; });
        settle(std::move(good));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, settle(std::move(bad)));
    }

    // With two places, a and b are admitted while their tasks are created, and c and d queue in
    // arrival order.
    void limiterRunsAtMostItsCapacityInOrder() {
        Limiter limiter(2);
        std::vector<QString> log;
        Gate a, b, c, d;
        auto ta = holdUntil(&limiter, &log, "a", a.state);
        auto tb = holdUntil(&limiter, &log, "b", b.state);
        auto tc = holdUntil(&limiter, &log, "c", c.state);
        auto td = holdUntil(&limiter, &log, "d", d.state);
        // The entries appear without running the event loop, so admission within capacity happens
        // at once.
        QCOMPARE(log, (std::vector<QString>{"a", "b"}));
        QCOMPARE(limiter.running(), 2);
        QCOMPARE(limiter.waiting(), 2);

        // Failing b ends its coroutine, which releases its slot and lets the first waiter, c, in.
        b.fail("ended badly");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, settle(std::move(tb)));
        // c may be admitted later than b's end, so the test waits for the third entry instead of
        // checking it at once.
        QTRY_COMPARE(log.size(), size_t(3));
        QCOMPARE(log.back(), "c");
        QCOMPARE(limiter.waiting(), 1);

        // Opening the remaining gates frees every place, so d gets in and both counters return to
        // 0.
        for (Gate* gate : {&a, &c, &d}) gate->open(0);
        settle(std::move(ta));
        settle(std::move(tc));
        settle(std::move(td));
        QCOMPARE(log, (std::vector<QString>{"a", "b", "c", "d"}));
        QCOMPARE(limiter.running(), 0);
        QCOMPARE(limiter.waiting(), 0);
    }

    // onWorker returns the function's value to the awaiting task, and an exception thrown on the
    // pool reaches the awaiter.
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
        // The 20 ms limit ends the wait long before the 300 ms work is done. The throw comes from
        // the timeout, not from the work.
        QVERIFY_THROWS_EXCEPTION(TimeoutException, settle(withTimeout(storeAfter(&stored, 300ms), 20ms)));
        // The timeout did not cancel the work, which simply has not reached its store yet.
        QVERIFY(!stored);
        QTRY_VERIFY_WITH_TIMEOUT(stored, 10000);  // the work still ends and stores its result

        std::vector<QString> log;
        // A task that ends within its limit passes its value through, and a failing one passes its
        // own exception, not a TimeoutException.
        QCOMPARE(settle(withTimeout(recordAfter(&log, "fast", 1ms, 5, false), 10s)), 5);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 settle(withTimeout(recordAfter(&log, "err", 1ms, 0, true), 10s)));
    }

    void delayWaitsAtLeastItsDuration() {
        QElapsedTimer clock;
        clock.start();
        settle(delay(30ms));
        // Checked against 25 ms, which leaves 5 ms of slack below the requested 30 ms.
        QVERIFY(clock.elapsed() >= 25);
    }

    // The listen hook runs when the first listener arrives, and the cancel hook runs only when the
    // last one leaves. Errors reach only listeners that gave an error handler, and subB gave none.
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
        // Two listeners are attached, but the hook ran once.
        QCOMPARE(listens, 1);
        controller.add(1);
        controller.addError(std::make_exception_ptr(std::runtime_error("lost")));
        // subA still listens, so cancelling subB does not run the cancel hook; cancels stays 0
        // below.
        subB.cancel();
        QVERIFY(!subB.isActive());
        controller.add(2);
        QCOMPARE(a, (std::vector<int>{1, 2}));
        QCOMPARE(b, (std::vector<int>{1}));
        QCOMPARE(errors, (std::vector<QString>{"lost"}));
        QCOMPARE(cancels, 0);
        { Subscription moved = std::move(subA); }  // destroying the handle cancels
        QCOMPARE(cancels, 1);
        // A value added with no listener reaches nobody, so a keeps its two entries.
        controller.add(3);
        QCOMPARE(a.size(), size_t(2));
        QVERIFY(!controller.hasListener());
    }

    void cancelDuringDeliveryStopsTheRestOfIt() {
        StreamController<int> controller;
        Subscription second;
        std::vector<int> got;
        // The first listener cancels the second subscription during delivery of 1. The second gets
        // nothing, which relies on listeners being called in the order they listened. second is
        // captured by reference, so the assignment on the next line is what gets cancelled.
        auto first = controller.stream().listen([&second](const int&) { second.cancel(); });
        second = controller.stream().listen([&got](const int& v) { got.push_back(v); });
        controller.add(1);
        QVERIFY(got.empty());
    }

    void subscriptionOutlivesItsController() {
        Subscription sub;
        {
            // The cancel hook fails the test if it runs after the controller is gone, as
            // sub.cancel() below would otherwise trigger it.
            StreamController<int> controller([] {}, [] { QFAIL("hook of a destroyed controller ran"); });
            sub = controller.stream().listen([](const int&) {});
        }
        sub.cancel();
        QVERIFY(!sub.isActive());
        // A default-constructed Stream has no producer, so listening to it yields a subscription
        // that is inactive from the start.
        QVERIFY(!Stream<int>().listen([](const int&) {}).isActive());
    }

    void observableValueTellsChangesOnly() {
        ObservableValue<QString> value(QStringLiteral("a"));
        std::vector<QString> changes;
        auto changeSub = value.listen([&changes](const QString& v) { changes.push_back(v); });
        // Setting a value equal to the current one notifies nobody. The check runs without the
        // event loop, so only synchronous notifications of set are counted.
        value.set(QStringLiteral("a"));  // unchanged: nobody hears it
        QVERIFY(changes.empty());
        value.set(QStringLiteral("b"));
        QCOMPARE(changes, (std::vector<QString>{"b"}));
        QCOMPARE(value.value(), QStringLiteral("b"));
    }

    // firstValue subscribes at once, keeps the first value, 4, and then unsubscribes, so 5 is
    // ignored and the controller is left without a listener.
    void firstValueTakesOneAndLeaves() {
        StreamController<int> controller;
        auto first = capture(firstValue(controller.stream()));
        QVERIFY(controller.hasListener());
        controller.add(4);
        controller.add(5);
        // QTRY because the continuation in capture may run later than the add.
        QTRY_COMPARE(first->value_or(-1), 4);
        QVERIFY(!controller.hasListener());

        auto failing = firstValue(controller.stream());
        controller.addError(std::make_exception_ptr(std::runtime_error("x")));
        // An error that arrives before any value fails the task with that error.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, settle(std::move(failing)));
    }

    // ---- completer ---------------------------------------------------------------------------

    void promiseSettlesOnceForEveryWaiter_data() {
        QTest::addColumn<QStringList>("steps");  // "wait", "value N", "error"
        QTest::addColumn<int>("value");          // -1: the waiters get the error
        QTest::newRow("waiters, then a value") << QStringList{"wait", "wait", "value 1"} << 1;
        QTest::newRow("a value, then waiters") << QStringList{"value 2", "wait", "wait"} << 2;
        QTest::newRow("an error") << QStringList{"wait", "error", "wait"} << -1;
        QTest::newRow("the first value wins") << QStringList{"wait", "value 3", "value 4", "error"} << 3;
        QTest::newRow("the first error wins") << QStringList{"error", "value 5", "wait"} << -1;
    }
    // Waits are taken on the copy and settlement goes through the original. Every waiter, whether
    // it arrived before or after settlement, gets the first outcome, and later settle calls change
    // nothing.
    void promiseSettlesOnceForEveryWaiter() {
        QFETCH(QStringList, steps);
        QFETCH(int, value);
        Promise<int> promise;
        const Promise<int> copy = promise;  // the same promise
        std::vector<QCoro::Task<int>> waiters;
        for (const QString& step : steps) {
            if (step == u"wait") {
                waiters.push_back(copy.wait());
            } else if (step == u"error") {
                promise.setException(std::make_exception_ptr(std::runtime_error("failed")));
            } else {
                // For a step such as "value 3", section(u' ', 1) gives "3", so 3 is set.
                promise.setValue(step.section(u' ', 1).toInt());
            }
        }
        // isDone reads through the copy, so it sees the settlement made on the original.
        QVERIFY(copy.isDone());
        for (auto& waiter : waiters) {
            if (value < 0) {
                QVERIFY_THROWS_EXCEPTION(std::runtime_error, settle(std::move(waiter)));
            } else {
                QCOMPARE(settle(std::move(waiter)), value);
            }
        }
    }

    void promiseResumesWaitersFromTheEventLoop() {
        Promise<void> promise;
        bool resumed = false;
        // The coroutine lambda captures nothing and takes its inputs as parameters, which live in
        // the coroutine frame, so the frame can outlive the lambda temporary.
        auto waiter = [](Promise<void> p, bool* flag) -> QCoro::Task<void> {
            co_await p.wait();
            *flag = true;
        }(promise, &resumed);
        promise.setValue();
        // setValue does not resume the waiter inside its own call; resumption is posted to the
        // event loop, which QTRY_VERIFY then runs.
        QVERIFY(!resumed);  // never inside the caller that settles
        QTRY_VERIFY(resumed);

        Promise<int> fromTask;
        // settleFrom settles the promise with the task's outcome, so its waiters get 6 once
        // valueAfter ends.
        fromTask.settleFrom(valueAfter(1ms, 6));
        QCOMPARE(settle(fromTask.wait()), 6);
    }

    // ---- streams -----------------------------------------------------------------------------

    void mappedStreamFollowsItsSourceWhileListened() {
        int listens = 0;
        int cancels = 0;
        StreamController<int> source([&listens] { ++listens; }, [&cancels] { ++cancels; });
        // mapStream is lazy: the source's listen hook stays unrun until the mapped stream itself
        // gets a listener.
        Stream<QString> mapped = mapStream(source.stream(), [](const int& v) { return QString::number(v * 2); });
        QCOMPARE(listens, 0);  // nobody listens yet

        std::vector<QString> seen;
        int errors = 0;
        auto sub = mapped.listen([&seen](const QString& v) { seen.push_back(v); },
                                 [&errors](std::exception_ptr) { ++errors; });
        QCOMPARE(listens, 1);
        source.add(1);
        source.addError(std::make_exception_ptr(std::runtime_error("lost")));
        // Dropping the Stream handle does not stop delivery, and 2 still arrives as "4", while the
        // error passes through unmapped.
        mapped = {};  // the listener's handle alone keeps it going
        source.add(2);
        QCOMPARE(seen, (std::vector<QString>{"2", "4"}));
        QCOMPARE(errors, 1);
        // Cancelling the only listener of the mapped stream cancels its listen on the source,
        // which runs the source's cancel hook.
        sub.cancel();
        QCOMPARE(cancels, 1);
        QVERIFY(!source.hasListener());
    }

    // One replay rule for every producer: the latest value reaches a new listener from the event
    // loop unless a newer one reached it first. A stream that owns its producer forgets the value
    // once nobody listens (its producer stopped).
    void replayRule_data() {
        QTest::addColumn<QString>("producer");
        QTest::addColumn<bool>("keptWhileIdle");
        QTest::newRow("observable value") << "observable" << true;
        QTest::newRow("replaying controller") << "controller" << true;
        QTest::newRow("stream owning its producer") << "owned" << false;
    }
    void replayRule() {
        QFETCH(QString, producer);
        QFETCH(bool, keptWhileIdle);
        ObservableValue<QString> observable;
        ReplayingStreamController<QString> controller;
        StreamSink<QString> ownedSink;
        // Replay::latest makes this stream keep and replay its latest value. The listen hook hands
        // over the sink that produce writes to, and the cancel hook drops it when nobody listens.
        Stream<QString> owned = makeStream<QString>(
            [&ownedSink](StreamSink<QString> sink) { ownedSink = std::move(sink); },
            [&ownedSink] { ownedSink = {}; }, Replay::latest);
        // Every row runs the same steps below; only the producer behind the stream differs.
        Stream<QString> stream = producer == u"observable" ? observable.stream()
                                 : producer == u"controller" ? controller.stream()
                                                             : owned;
        const auto produce = [&](const QString& value) {
            if (producer == u"observable") {
                observable.set(value);
            } else if (producer == u"controller") {
                controller.add(value);
            } else {
                ownedSink.add(value);
            }
        };
        using Seen = std::vector<QString>;
        const auto collect = [&stream](Seen* into) {
            return stream.listen([into](const QString& v) { into->push_back(v); });
        };

        Seen first;
        auto firstSub = collect(&first);
        produce("a");
        // The first listener is already attached, so "a" reaches it synchronously on produce.
        QCOMPARE(first.back(), QString("a"));

        Seen second;
        auto secondSub = collect(&second);
        // Empty right after listening: the replay of "a" is posted to the event loop, which
        // QTRY_COMPARE then runs.
        QVERIFY(second.empty());  // handed over from the event loop
        QTRY_COMPARE(second, Seen{"a"});

        Seen late;  // a value before the hand-over: the late listener sees the newest value once
        auto lateSub = collect(&late);
        // "b" arrives directly before the pending replay runs. The replay is then skipped, so late
        // sees "b" once and never "a".
        produce("b");
        drainEventLoop();
        QCOMPARE(late, Seen{"b"});

        Seen cancelled;  // cancelled before the hand-over: nothing arrives
        // Cancelling before the replay runs also drops the replay.
        collect(&cancelled).cancel();
        drainEventLoop();
        QVERIFY(cancelled.empty());

        firstSub.cancel();
        secondSub.cancel();
        lateSub.cancel();
        Seen afterIdle;
        auto afterIdleSub = collect(&afterIdle);
        drainEventLoop();
        // With every listener gone, the owned stream's cancel hook stopped its producer and the
        // latest value was forgotten, while the other two producers still replay "b".
        QCOMPARE(afterIdle, keptWhileIdle ? Seen{"b"} : Seen{});
    }

    // ---- detached coroutines -----------------------------------------------------------------

    void detachLogsAFailureInsteadOfDroppingIt_data() {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("logged");  // empty: nothing
        QTest::newRow("succeeds") << "value" << QString();
        // The text logged is the label given to detach, then "failed:", then the exception's
        // what().
        QTest::newRow("fails at once") << "throw" << "poster decode failed: boom";
        QTest::newRow("fails after waiting") << "late" << "poster decode failed: late";
        // A thrown value that is not a std::exception has no what(), so "unknown error" is logged
        // in its place.
        QTest::newRow("throws no std::exception") << "odd" << "poster decode failed: unknown error";
    }
    // Done's destructor sets ended when the coroutine frame is destroyed, whatever the outcome, so
    // QTRY_VERIFY waits for the detached work to finish. For success, any warning fails the test.
    // For failures, exactly the expected warning is accepted, and drainEventLoop lets one emitted
    // after the frame is gone arrive before the test returns.
    void detachLogsAFailureInsteadOfDroppingIt() {
        QFETCH(QString, outcome);
        QFETCH(QString, logged);
        bool ended = false;
        auto work = [](QString how, bool* done) -> QCoro::Task<int> {
            struct Done {
                bool* flag;
                ~Done() { *flag = true; }
            } mark{done};
            if (how == u"throw") throw std::runtime_error("boom");
            co_await delay(1ms);
            if (how == u"late") throw std::runtime_error("late");
            if (how == u"odd") throw 42;
            co_return 1;
        };
        if (logged.isEmpty()) {
            QTest::failOnWarning(QRegularExpression(".*"));
        } else {
            QTest::ignoreMessage(QtWarningMsg, logged.toUtf8());
        }
        detach(work(outcome, &ended), "poster decode");
        QTRY_VERIFY(ended);
        drainEventLoop();
    }

    void ignoreFailureGoesOnAfterLogging() {
        QTest::ignoreMessage(QtWarningMsg, "recents load failed: boom");
        // The failure is logged under its label, and the wrapped task still settles without
        // throwing. A task that succeeds logs nothing.
        settle(ignoreFailure(failNow(), "recents load"));
        settle(ignoreFailure(valueAfter(1ms, 1), "never logged"));
    }

    // ---- staleness ---------------------------------------------------------------------------

    void stalenessTokens_data() {
        QTest::addColumn<QString>("token");  // which token, after which advance
        QTest::addColumn<bool>("current");
        QTest::newRow("no token") << "default" << true;
        QTest::newRow("untouched generation") << "session" << true;
        QTest::newRow("its generation advanced") << "session after sign-out" << false;
        // The advance happens on a copy of the Generation, yet the token still goes stale.
        QTest::newRow("a copy of it advanced") << "session after copy advanced" << false;
        QTest::newRow("another generation advanced") << "session after request" << true;
        // A token combined with also is current only while every generation it joins is
        // unadvanced.
        QTest::newRow("combined, one advanced") << "both after request" << false;
        QTest::newRow("born stale") << "stale" << false;
    }
    // Tokens taken from a generation stay current until that generation advances. check throws
    // StaleException when the token is stale.
    void stalenessTokens() {
        QFETCH(QString, token);
        QFETCH(bool, current);
        Generation session;
        Generation request;
        StalenessToken chosen;
        // "session after request" also starts with "session", so it takes the session token while
        // only request advances below.
        if (token.startsWith(u"session")) chosen = session.token();
        if (token.startsWith(u"both")) chosen = session.token().also(request.token());
        if (token == u"stale") chosen = StalenessToken::stale();
        if (token.endsWith(u"sign-out")) session.advance();
        // Advancing a temporary copy makes the session token stale, so copies of a Generation
        // share one counter.
        if (token.endsWith(u"copy advanced")) Generation(session).advance();
        if (token.endsWith(u"request")) request.advance();
        QCOMPARE(chosen.isCurrent(), current);

        // failingWith keeps the same currency but throws the given exception in place of
        // StaleException.
        const StalenessToken failing =
            chosen.failingWith(std::make_exception_ptr(std::logic_error("sign-in cancelled")));
        if (current) {
            // A current token's check, plain or failing, returns without throwing.
            chosen.check();
            failing.check();
        } else {
            QVERIFY_THROWS_EXCEPTION(StaleException, chosen.check());
            QVERIFY_THROWS_EXCEPTION(std::logic_error, failing.check());
        }
    }
};

}  // namespace solv::async

// Creates a QCoreApplication without a GUI, giving the timers and posted work above an event loop
// to run in.
QTEST_GUILESS_MAIN(solv::async::AsyncTest)
#include "async_test.moc"
