// The player's texts and key bindings, case by case.
#include <QTest>

#include "app/playback/player_texts.h"

using namespace solv::playback;
using solv::video::BufferedRange;
using solv::video::VideoValue;

// Registers the list of buffered ranges with Qt's meta-type system so that QFETCH can carry it as
// a data column in timeline_data; without it the QList<BufferedRange> column would not compile.
Q_DECLARE_METATYPE(QList<BufferedRange>)

namespace {
// Positions and durations in these rows are in microseconds, so a second is a million. Seek deltas
// and the expected timeline values are in milliseconds.
constexpr qint64 kSecond = 1'000'000;
}

// Every case calls a free function with plain values and builds no application or window, which is
// why the main macro at the end is the appless one.
class PlayerTextsTest : public QObject {
    Q_OBJECT

private slots:
    // Under an hour the text is minutes and seconds, two digits each. From an hour on, hours are
    // added without padding. Negative positions and partial seconds come out as whole seconds down
    // to zero. For example, 3725 s is 1 h, 2 min and 5 s, which gives "1:02:05"; one microsecond
    // short of a second still gives "00:00".
    void positions_data() {
        QTest::addColumn<qint64>("us");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("negative") << -5 * kSecond << "00:00";
        QTest::newRow("part of a second") << kSecond - 1 << "00:00";
        QTest::newRow("75 s") << 75 * kSecond << "01:15";
        QTest::newRow("just under an hour") << 3599 * kSecond << "59:59";
        QTest::newRow("an hour") << 3600 * kSecond << "1:00:00";
        QTest::newRow("3725 s") << 3725 * kSecond << "1:02:05";
        QTest::newRow("ten hours") << 36000 * kSecond << "10:00:00";
    }
    void positions() {
        QFETCH(qint64, us);
        QFETCH(QString, text);
        QCOMPARE(formatPlaybackPosition(us), text);
    }

    // The text reports how far the seek can really move once the target is held between zero and
    // the duration. From 55.5 s on a 60 s video, a 10 s step forward moves only 4.5 s, shown as
    // "4s forward". From 0.5 s, a step back moves 0.5 s, shown as "0s back". With no room at all
    // it names the edge instead. A zero duration puts no upper limit on the target, so the full
    // step is reported.
    void seekFeedback_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("delta");
        QTest::addColumn<QString>("text");
        QTest::newRow("back from 3 s") << 3 * kSecond << 60 * kSecond << qint64(-10000) << "3s back";
        QTest::newRow("back a whole step") << 30 * kSecond << 60 * kSecond << qint64(-10000) << "10s back";
        QTest::newRow("forward a whole step") << 30 * kSecond << 60 * kSecond << qint64(10000) << "10s forward";
        QTest::newRow("forward near the end") << 55'500'000LL << 60 * kSecond << qint64(10000) << "4s forward";
        QTest::newRow("forward at the end") << 60 * kSecond << 60 * kSecond << qint64(10000) << "End of video";
        QTest::newRow("back at the start") << qint64(0) << 60 * kSecond << qint64(-10000) << "Start of video";
        QTest::newRow("under a second moved") << 500'000LL << 60 * kSecond << qint64(-10000) << "0s back";
        QTest::newRow("unknown duration") << 5 * kSecond << qint64(0) << qint64(10000) << "10s forward";
    }
    void seekFeedback() {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(qint64, delta);
        QFETCH(QString, text);
        QCOMPARE(seekFeedbackText(position, duration, delta), text);
    }

    // The button says "1x" where the menu says "1.0x".
    void speeds() {
        // Each speed in kPlaybackSpeeds is formatted both ways. The lists below also fix their
        // count at five and their order. Of the five, only 1.0 loses its decimal on the button;
        // 2.0 keeps ".0" in both forms.
        QStringList button;
        QStringList menu;
        for (double speed : kPlaybackSpeeds) {
            button << speedButtonText(speed);
            menu << speedMenuText(speed);
        }
        QCOMPARE(button, (QStringList{"0.75x", "1x", "1.25x", "1.5x", "2.0x"}));
        QCOMPARE(menu, (QStringList{"0.75x", "1.0x", "1.25x", "1.5x", "2.0x"}));
    }

    // The expected values are in milliseconds. max is the duration, but a zero duration gives 1
    // rather than 0. value is the position. bufferedEnd is the largest end among the ranges, never
    // below the position and never past the duration. With ranges ending at 20 s and 40 s and a
    // position of 10 s it is 40000. A range ending at 5 s gives the position, 10000. One ending at
    // 90 s is held to the duration, 60000.
    void timeline_data() {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<QList<BufferedRange>>("buffered");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("bufferedEnd");
        const QList<BufferedRange> none;
        QTest::newRow("no duration") << qint64(0) << qint64(0) << none << qint64(1) << qint64(0) << qint64(0);
        QTest::newRow("nothing buffered") << 60 * kSecond << 10 * kSecond << none << qint64(60000) << qint64(10000)
                                          << qint64(10000);
        QTest::newRow("largest end ahead") << 60 * kSecond << 10 * kSecond
                                           << QList<BufferedRange>{{0, 20 * kSecond}, {30 * kSecond, 40 * kSecond}}
                                           << qint64(60000) << qint64(10000) << qint64(40000);
        QTest::newRow("only behind") << 60 * kSecond << 10 * kSecond << QList<BufferedRange>{{0, 5 * kSecond}}
                                     << qint64(60000) << qint64(10000) << qint64(10000);
        QTest::newRow("beyond the end") << 60 * kSecond << 10 * kSecond << QList<BufferedRange>{{0, 90 * kSecond}}
                                        << qint64(60000) << qint64(10000) << qint64(60000);
    }
    // The same position goes into the VideoValue and into the second argument, so these rows do
    // not tell which of the two timelineValues reads.
    void timeline() {
        QFETCH(qint64, duration);
        QFETCH(qint64, position);
        QFETCH(QList<BufferedRange>, buffered);
        QFETCH(qint64, max);
        QFETCH(qint64, value);
        QFETCH(qint64, bufferedEnd);
        VideoValue v;
        v.duration = duration;
        v.position = position;
        v.buffered = buffered;
        const TimelineValues t = timelineValues(v, position);
        QCOMPARE(t.max, max);
        QCOMPARE(t.value, value);
        QCOMPARE(t.buffered, bufferedEnd);
    }

    // The tap's x is compared with half the width. Anything short of 400 on an 800-wide area seeks
    // back 10 s, and 400 itself already seeks forward.
    void doubleTapHalves() {
        QCOMPARE(doubleTapSeekMs(0, 800), -10000);
        QCOMPARE(doubleTapSeekMs(399.9, 800), -10000);
        QCOMPARE(doubleTapSeekMs(400, 800), 10000);
        QCOMPARE(doubleTapSeekMs(799, 800), 10000);
    }

    // Each row is a key, the text that came with it, and the context passed to playerKeyAction:
    // whether the surface has focus, whether the controls are visible, switching, and fullscreen.
    // The expected action is written as the name that playerKeyActionName gives it.
    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("surfaceFocused");
        QTest::addColumn<bool>("controlsVisible");
        QTest::addColumn<bool>("switching");
        QTest::addColumn<bool>("fullscreen");
        QTest::addColumn<QString>("action");
        // Turns the C strings into QStrings and keeps each row on one line in the column order
        // above.
        const auto row = [](const char* name, int key, const char* text, bool surface, bool controls, bool switching,
                            bool fullscreen, const char* action) {
            QTest::newRow(name) << key << QString::fromLatin1(text) << surface << controls << switching << fullscreen
                                << QString::fromLatin1(action);
        };
        // Media keys act whatever has focus, and MediaPlay toggles like the toggle key. Left and
        // Right seek on the surface or when the controls are hidden, but move focus on a visible
        // control. With switching set, Up gives focusNext. Escape leaves fullscreen before it
        // exits. "f" toggles fullscreen but "F" does nothing, so the key's text is also checked,
        // not only its code.
        row("space on the surface", Qt::Key_Space, " ", true, true, false, false, "togglePlayPause");
        row("enter on a control", Qt::Key_Return, "\r", false, true, false, false, "none");
        row("select on the surface", Qt::Key_Select, "", true, false, false, false, "togglePlayPause");
        row("media key anywhere", Qt::Key_MediaTogglePlayPause, "", false, true, false, false, "togglePlayPause");
        row("media play as Linux sends it", Qt::Key_MediaPlay, "", false, true, false, false, "togglePlayPause");
        row("media pause", Qt::Key_MediaPause, "", true, false, false, false, "pause");
        row("left on the surface", Qt::Key_Left, "", true, true, false, false, "seekBack");
        row("right with hidden controls", Qt::Key_Right, "", false, false, false, false, "seekForward");
        row("left on a control", Qt::Key_Left, "", false, true, false, false, "moveFocusLeft");
        row("right on a control", Qt::Key_Right, "", false, true, false, false, "moveFocusRight");
        row("up while switching", Qt::Key_Up, "", true, false, true, false, "focusNext");
        row("down with hidden controls", Qt::Key_Down, "", false, false, false, false, "showControlsAndFocusPlay");
        row("up on the surface", Qt::Key_Up, "", true, true, false, false, "focusPlay");
        row("down on a control", Qt::Key_Down, "", false, true, false, false, "moveFocusDown");
        row("up on a control", Qt::Key_Up, "", false, true, false, false, "moveFocusUp");
        row("escape in fullscreen", Qt::Key_Escape, "", true, true, false, true, "leaveFullscreen");
        row("escape windowed", Qt::Key_Escape, "", true, true, false, false, "exit");
        row("F11", Qt::Key_F11, "", false, true, false, false, "toggleFullscreen");
        row("f", Qt::Key_F, "f", false, true, false, true, "toggleFullscreen");
        row("shift F", Qt::Key_F, "F", false, true, false, false, "none");
        row("other", Qt::Key_A, "a", true, true, false, false, "none");
    }
    // The brace list fills the context in the same order as the columns: surfaceFocused,
    // controlsVisible, switching, fullscreen. Results are compared by name, so a failure prints
    // readable action names.
    void keys() {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(bool, surfaceFocused);
        QFETCH(bool, controlsVisible);
        QFETCH(bool, switching);
        QFETCH(bool, fullscreen);
        QFETCH(QString, action);
        const PlayerKeyAction got =
            playerKeyAction(key, text, {surfaceFocused, controlsVisible, switching, fullscreen});
        QCOMPARE(QString::fromLatin1(playerKeyActionName(got)), action);
    }
};

// Runs the slots without a QApplication. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_APPLESS_MAIN(PlayerTextsTest)
#include "player_texts_test.moc"
