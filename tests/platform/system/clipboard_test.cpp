// Plain text through the clipboard of the offscreen platform.
#include <QGuiApplication>
#include <QTest>

#include "platform/system/clipboard.h"

// QTEST_MAIN gives these tests a GUI application, which the clipboard needs.
class ClipboardTest : public QObject {
    Q_OBJECT

private slots:
    void copiedTextReadsBack_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("link") << "https://example.test/login?token=abc";
        QTest::newRow("unicode and lines") << QString::fromUtf8("ünï 😀\nsecond line\t");
        QTest::newRow("empty") << "";
    }

    void copiedTextReadsBack() {
        QFETCH(QString, text);
        // Copying something else first proves the read-back comes from this copy; the empty row
        // shows that copying "" replaces "previous".
        solv::system::copyText("previous");
        solv::system::copyText(text);
        QCOMPARE(solv::system::clipboardText(), text);
    }
};

QTEST_MAIN(ClipboardTest)
#include "clipboard_test.moc"
