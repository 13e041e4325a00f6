// The shared view elements in a real window (offscreen, software scene graph).
#include <QDir>
#include <QPainter>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include "app/ui/button_keys.h"
#include "tests/support/qml_scene.h"

Q_IMPORT_QML_PLUGIN(Solvantine_UiPlugin)

namespace {

// Each input the action tests can send: Click goes to the target's centre, while the three keys go
// to the window and so reach whichever item holds active focus at that moment.
enum class Input { Click, Enter, Return, Space };

// Only Click uses target; a key press reaches the item only if the test has focused it first,
// which is why the action tests force focus before calling this.
void deliver(QQuickWindow* window, QQuickItem* target, Input input) {
    switch (input) {
        case Input::Click:
            solv::testing::clickCentre(window, target);
            break;
        case Input::Enter:
            QTest::keyClick(window, Qt::Key_Enter);
            break;
        case Input::Return:
            QTest::keyClick(window, Qt::Key_Return);
            break;
        case Input::Space:
            QTest::keyClick(window, Qt::Key_Space);
            break;
    }
}

// Turns any colour-holding variant into a #AARRGGBB name, so a QML colour compares against a fixed
// string regardless of how it was stored; for example, an opaque '#14232b' reads as '#ff14232b'.
QString colorName(const QVariant& color) {
    return color.value<QColor>().name(QColor::HexArgb);
}

}  // namespace

// Registers Input with the meta-type system, which QFETCH and the Input data columns need.
Q_DECLARE_METATYPE(Input)

class FocusViewsTest : public QObject {
    Q_OBJECT

    solv::testing::ViewFixture view;

    // Shows a scene whose root item has a 'presses' counter for the actions to bump.
    QQuickItem* show(const QByteArray& body, QSize size = QSize(420, 240)) {
        // The body goes inside a Rectangle whose id is scene and which holds the presses counter;
        // every inline QML body in this file writes to scene.presses, so the id and the property
        // name must stay as they are.
        const QByteArray qml =
            "import QtQuick\nimport Solvantine.Ui\n"
            "Rectangle { id: scene; color: '#050812'; property int presses: 0\n" +
            body + "\n}\n";
        // Gives null when the fixture cannot show the scene, so callers wrap the call in QVERIFY;
        // the window is shown with activate set, which the focus and key checks depend on.
        return view.show(qml, size, {}, /*activate=*/true) ? view.root() : nullptr;
    }

    // QVERIFY inside a helper returns only from the helper, so a failed screenshot is recorded as
    // a failure while the calling test goes on.
    void screenshot(const QString& name) { QVERIFY(view.screenshot(name)); }

private slots:
    // As the start-up does.
    void initTestCase() { solv::ui::activateButtonsByEnter(*QCoreApplication::instance()); }
    // Runs after every test function and every data row, so each row starts from a newly shown
    // scene.
    void cleanup() { view.close(); }

    // Every kind of button the pages use takes Enter and Return as it takes Space, once: on the
    // release, as a click. Other focused items keep their own Enter.
    void controlsTakeEnter_data() {
        // control holds the QML for one element; key holds a Qt::Key value stored as int.
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<int>("key");
        // Each element reports through its own signal or callback (clicked, toggled, triggered,
        // accepted, pressAction), and all of them add one to scene.presses, so a single counter
        // serves every row.
        const QList<QPair<const char*, QByteArray>> controls{
            {"Button", "Button { objectName: 'control'; text: 'Retry'; onClicked: scene.presses++ }"},
            {"ToolButton", "ToolButton { objectName: 'control'; text: 'Back'; onClicked: scene.presses++ }"},
            {"AbstractButton", "AbstractButton { objectName: 'control'; width: 40; height: 40; onClicked: scene.presses++ }"},
            {"CheckBox", "CheckBox { objectName: 'control'; onToggled: scene.presses++ }"},
            {"MenuItem", "MenuItem { objectName: 'control'; text: '1.0x'; onTriggered: scene.presses++ }"},
            {"FocusActionButton", "FocusActionButton { objectName: 'control'; label: 'Play'; pressAction: () => scene.presses++ }"},
            {"TextField", "TextField { objectName: 'control'; text: 'x'; onAccepted: scene.presses++ }"},
        };
        // Two rows per element, one for Return and one for keypad Enter, which makes fourteen rows
        // in all.
        for (const auto& [name, control] : controls) {
            QTest::addRow("%s, Return", name) << control << int(Qt::Key_Return);
            QTest::addRow("%s, keypad Enter", name) << control << int(Qt::Key_Enter);
        }
    }
    void controlsTakeEnter() {
        QFETCH(QByteArray, control);
        QFETCH(int, key);
        // Unlike show(), this scene also imports QtQuick.Controls, which the stock Button,
        // ToolButton, AbstractButton, CheckBox, MenuItem and TextField types need.
        const QByteArray qml = "import QtQuick\nimport QtQuick.Controls\nimport Solvantine.Ui\n"
                               "Rectangle { id: scene; color: '#050812'; property int presses: 0\n" +
                               control + "\n}\n";
        QVERIFY(view.show(qml, QSize(420, 240), {}, /*activate=*/true));
        auto* item = view.item("control");
        QVERIFY(item);
        // Focus is given with the Tab reason, as the keyboard would give it, and the next line
        // checks that the element really took it.
        item->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(item->hasActiveFocus());
        // Keypad Enter is sent with KeypadModifier, as a keypad reports it; Return is sent with no
        // modifier.
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyPress(view.window(), Qt::Key(key), modifiers);
        // Press and release are sent separately so the test can see when the action fires. After
        // the press, only TextField has fired, through accepted; every button must wait for the
        // release.
        QCOMPARE(view.root()->property("presses").toInt(), control.startsWith("TextField") ? 1 : 0);
        QTest::keyRelease(view.window(), Qt::Key(key), modifiers);
        // After the release every row reads exactly 1: the buttons have fired once, and TextField
        // has not fired a second time on the release.
        QCOMPARE(view.root()->property("presses").toInt(), 1);
    }

    void actionButton_data() {
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<Input>("input");

        // Eight rows: each of the four inputs, once with a press action and once without.
        for (bool withAction : {false, true}) {
            const char* prefix = withAction ? "action" : "no action";
            QTest::addRow("%s, click", prefix) << withAction << Input::Click;
            QTest::addRow("%s, Enter", prefix) << withAction << Input::Enter;
            QTest::addRow("%s, Return", prefix) << withAction << Input::Return;
            QTest::addRow("%s, Space", prefix) << withAction << Input::Space;
        }
    }

    // Without a press action the button ignores clicks and keys and shows the disabled colours.
    void actionButton() {
        QFETCH(bool, withAction);
        QFETCH(Input, input);

        // An empty string leaves pressAction unset, which is the case in which the button must be
        // disabled.
        const QByteArray action = withAction ? "pressAction: () => scene.presses++" : "";
        QVERIFY(show(
            "FocusActionButton { objectName: 'button'; x: 20; y: 20; label: 'Play'; subtitle: 'Episode 2'; " +
            action + " }"));
        auto* button = view.item("button");
        QVERIFY(button);

        // Whether the button is enabled follows from whether it has an action, and a disabled
        // button refuses focus even when focus is forced from code.
        QCOMPARE(button->isEnabled(), withAction);
        button->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(button->hasActiveFocus(), withAction);

        // Without an action, a click on the button and each key sent to the window must leave the
        // counter at 0.
        deliver(view.window(), button, input);
        QCOMPARE(view.root()->property("presses").toInt(), withAction ? 1 : 0);

        // The disabled colours are checked only in the no-action rows. They are the same values
        // that the "disabled" row of focusActionButtonColors expects in the helpers test.
        if (!withAction) {
            auto* background = button->property("background").value<QQuickItem*>();
            QVERIFY(background);
            QCOMPARE(colorName(background->property("color")), "#ff14232b");
            // 'label' is the object name of an item inside the button; view.item finds it by that
            // name.
            QCOMPARE(colorName(view.item("label")->property("color")), "#ff71838d");
        }
    }

    void subtitleHiddenWhenBlank_data() {
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("shown");

        // A subtitle that holds only spaces and a tab counts as blank, just as an empty one does.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks") << " \t " << false;
        QTest::newRow("text") << "Next episode" << true;
    }

    void subtitleHiddenWhenBlank() {
        QFETCH(QString, subtitle);
        QFETCH(bool, shown);

        // The subtitle text is placed inside a single-quoted QML string; none of the rows contains
        // a quote.
        QVERIFY(show("FocusActionButton { objectName: 'button'; label: 'Resume'; subtitle: '" +
                     subtitle.toUtf8() + "'; pressAction: () => {} }"));
        auto* button = view.item("button");
        // The subtitle item must be visible only in the "text" row.
        QCOMPARE(view.item("subtitle")->isVisible(), shown);
        // A hidden subtitle takes no room: the button keeps its minimum height.
        if (shown)
            QVERIFY(button->height() > 56);
        else
            QCOMPARE(button->height(), 56.0);
    }

    void tile_data() {
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<Input>("input");

        // Six rows; unlike the button rows, these have no separate Return input.
        for (bool withAction : {false, true}) {
            const char* prefix = withAction ? "action" : "no action";
            QTest::addRow("%s, click", prefix) << withAction << Input::Click;
            QTest::addRow("%s, Enter", prefix) << withAction << Input::Enter;
            QTest::addRow("%s, Space", prefix) << withAction << Input::Space;
        }
    }

    // A tile runs its action on a click, or on Enter or Space while focused; it takes focus only
    // with an action, neither by Tab nor from code.
    void tile() {
        QFETCH(bool, withAction);
        QFETCH(Input, input);

        // Without tapAction the tile has no action, and the test expects it to refuse focus and
        // ignore every input.
        const QByteArray action = withAction ? "tapAction: () => scene.presses++" : "";
        QVERIFY(show("FocusableTile { objectName: 'tile'; x: 20; y: 20; radius: 12; " + action +
                     "\n Rectangle { implicitWidth: 120; implicitHeight: 80; color: '#1d3340' } }"));
        auto* tile = view.item("tile");
        QVERIFY(tile);
        // The tile sets no size of its own, so it takes the 120×80 implicit size of its child
        // Rectangle.
        QCOMPARE(tile->size(), QSizeF(120, 80));  // sized by its child

        // A Tab from the newly shown scene lands on the tile only when the tile has an action.
        QTest::keyClick(view.window(), Qt::Key_Tab);
        QCOMPARE(tile->hasActiveFocus(), withAction);
        // Focus forced from code is refused too when there is no action, and the focused property
        // follows whether the tile holds active focus.
        tile->forceActiveFocus();
        QCOMPARE(tile->hasActiveFocus(), withAction);
        QCOMPARE(tile->property("focused").toBool(), withAction);

        deliver(view.window(), tile, input);
        QCOMPARE(view.root()->property("presses").toInt(), withAction ? 1 : 0);
    }

    // Taking the action away must also take away focus, at once, so a later Space does nothing.
    void tileLosesFocusWithItsAction() {
        QVERIFY(
            show("FocusableTile { objectName: 'tile'; autofocus: true; tapAction: () => scene.presses++\n"
                 " Rectangle { implicitWidth: 50; implicitHeight: 50 } }"));
        auto* tile = view.item("tile");
        QVERIFY(tile->hasActiveFocus());
        // An invalid QVariant clears tapAction from C++, just as leaving it unset does in the tile
        // test.
        tile->setProperty("tapAction", QVariant());
        QVERIFY(!tile->hasActiveFocus());
        QTest::keyClick(view.window(), Qt::Key_Space);
        QCOMPARE(view.root()->property("presses").toInt(), 0);
    }

    // The wrappers add nothing: focus and keys reach the wrapped tile, which fills them.
    void wrappersPassThrough() {
        // The scope's keyHandler adds 100, so any key that reaches the scope instead of the tile,
        // or as well as the tile, would show up in the count.
        QVERIFY(
            show("TvFocusScope { objectName: 'scope'; x: 10; y: 10; keyHandler: (e) => scene.presses += 100\n"
                 "  FocusRing { objectName: 'ring'; focused: true; radius: 12\n"
                 "    FocusableTile { objectName: 'tile'; autofocus: true; tapAction: () => scene.presses++\n"
                 "      Rectangle { implicitWidth: 90; implicitHeight: 60 } } } }"));
        auto* scope = view.item("scope");
        auto* tile = view.item("tile");
        // Both the scope and the tile take the 90×60 size of the Rectangle inside the tile, so the
        // wrappers add no size of their own.
        QCOMPARE(scope->size(), QSizeF(90, 60));
        QCOMPARE(tile->size(), QSizeF(90, 60));
        QVERIFY(tile->hasActiveFocus());
        QTest::keyClick(view.window(), Qt::Key_Return);
        // Exactly 1: the tile handled Return, and the scope's handler, which would have added 100,
        // did not run.
        QCOMPARE(view.root()->property("presses").toInt(), 1);
    }

    // What QML gets back from the singleton: plain values, gadgets with readable properties,
    // and undefined for a text that is not a timestamp.
    void singletonFromQml() {
        // Each readonly property holds the result of one helper call made from QML. The character
        // passed to textStyle is one that containsMyanmarScript counts as Myanmar script, so the
        // line height comes back raised.
        QVERIFY(show(QByteArrayLiteral(R"(
            readonly property var parsed: ViewHelpers.tryParseStoredTimestamp('2024-03-05T10:20:30Z')
            readonly property bool rejected: ViewHelpers.tryParseStoredTimestamp('soon') === undefined
            readonly property string size: ViewHelpers.formatByteSize(1536)
            readonly property real lineHeight: ViewHelpers.textStyle('\u1000', 11, 500).lineHeight
            readonly property color chipText: ViewHelpers.focusChipColors(true).text
            readonly property real card: ViewHelpers.posterCardHeight(186)
            readonly property bool tv: ViewHelpers.tvMode
        )")));
        // The trailing Z makes the result a UTC date-time.
        QCOMPARE(view.root()->property("parsed").toDateTime(),
                 QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC));
        QVERIFY(view.root()->property("rejected").toBool());
        // 1536 bytes is 1.5 × 1024, shown with one decimal.
        QCOMPARE(view.root()->property("size").toString(), "1.5 KB");
        QCOMPARE(view.root()->property("lineHeight").toDouble(), 1.55);
        QCOMPARE(colorName(view.root()->property("chipText")), "#ff43e8bb");
        // This is the same 242 that the scale-1 row of posterSizes expects for a 186-pixel poster.
        QCOMPARE(view.root()->property("card").toDouble(), 242.0);
        QCOMPARE(view.root()->property("tv").toBool(), false);
    }

    // Every element in its states, for a look at the result.
    void gallery() {
        // An icon from a file, drawn black: the button tints it with its foreground colour.
        QTemporaryDir iconDir;
        // The icon lives in a QTemporaryDir, which is deleted when this function returns, after
        // both screenshots have been taken.
        QImage icon(22, 22, QImage::Format_ARGB32);
        icon.fill(Qt::transparent);
        {
            QPainter painter(&icon);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(Qt::black);
            painter.setPen(Qt::NoPen);
            painter.drawRect(9, 2, 4, 10);
            painter.drawPolygon(QPolygon({QPoint(3, 11), QPoint(19, 11), QPoint(11, 19)}));
        }
        const QString iconPath = iconDir.filePath(QStringLiteral("download.png"));
        QVERIFY(icon.save(iconPath));

        // The word iconUrl in the QML is replaced with the quoted file URL of the saved icon. The
        // Download button has no pressAction, so the gallery also shows a disabled button.
        QVERIFY(show(QByteArrayLiteral(R"(
            Column {
                x: 24; y: 24; spacing: 14
                Row {
                    spacing: 14
                    FocusActionButton { label: 'Play'; iconGlyph: '\u25B6'; pressAction: () => {} }
                    FocusActionButton { label: 'Resume'; subtitle: 'Episode 4 \u00B7 21 min left'; iconGlyph: '\u25B6'; highlighted: true; pressAction: () => {} }
                    FocusActionButton { label: 'Download'; subtitle: 'Unavailable'; icon.source: iconUrl }
                    FocusActionButton { label: 'Save'; icon.source: iconUrl; pressAction: () => {} }
                }
                Row {
                    spacing: 14
                    FocusActionButton { objectName: 'focused'; label: 'Trailer'; iconGlyph: '\u25B7'; pressAction: () => {} }
                    FocusActionButton { objectName: 'focusedMain'; label: 'Watch now'; highlighted: true; iconGlyph: '\u25B6'; pressAction: () => {} }
                    FocusActionButton { label: '\u1000\u102C\u1038\u1000\u103C\u100A\u1037\u103A\u101B\u1014\u103A'; subtitle: '\u1021\u1015\u102D\u102F\u1004\u103A\u1038 \u1041'; iconGlyph: '\u2605'; pressAction: () => {} }
                }
                Row {
                    spacing: 8
                    FocusChip { label: 'Drama'; selected: true }
                    FocusChip { label: 'Comedy' }
                    FocusChip { label: '2024' }
                    FocusChip { label: '\u1019\u103C\u1014\u103A\u1019\u102C'; selected: true }
                }
                Row {
                    spacing: 14
                    FocusableTile {
                        radius: 12; tapAction: () => {}
                        Rectangle { implicitWidth: 124; implicitHeight: 186; radius: 12; color: '#1d3340'
                            Text { anchors.centerIn: parent; text: 'Poster'; color: 'white' } }
                    }
                    FocusRing {
                        radius: 12
                        Rectangle { implicitWidth: 124; implicitHeight: 186; radius: 12; color: '#2a2340' }
                    }
                }
            })")
                         .replace("iconUrl", "'" + QUrl::fromLocalFile(iconPath).toEncoded() + "'"),
                     QSize(760, 520)));
        // One by keyboard (visual focus) to show the focus border; both kinds of button.
        view.item("focused")->forceActiveFocus(Qt::TabFocusReason);
        // The first picture shows the keyboard focus border on a plain button.
        screenshot(QStringLiteral("focus_views_gallery"));
        // Moving focus to the highlighted button gives the second picture, with the focus border
        // of a highlighted button.
        view.item("focusedMain")->forceActiveFocus(Qt::TabFocusReason);
        screenshot(QStringLiteral("focus_views_gallery_main_focused"));
    }
};

// QTEST_MAIN creates a GUI application, which the windows these tests show need.
QTEST_MAIN(FocusViewsTest)
#include "focus_views_test.moc"
