// The "About" section of the details page: the description folded to four lines, with a switch
// that shows only when the text needs more room than that.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QFont>
#include <QObject>
#include <QString>

#include <limits>

namespace solv::catalogue {

// The description as shown: untrimmed, or a placeholder when it is blank.
[[nodiscard]] QString shownDescription(const QString& description);

// How many lines `text` takes at `width` in `font`, wrapped as the view wraps it, counting no
// further than `limit`.
[[nodiscard]] int wrappedLineCount(const QString& text, const QFont& font, double width, int limit);

class DescriptionSectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A new key (another title) starts folded.
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The font and width the view lays the text out in, text scale included.
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY layoutChanged)
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY layoutChanged)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString shownText READ shownText NOTIFY textChanged)
    Q_PROPERTY(bool expanded READ expanded NOTIFY stateChanged)
    Q_PROPERTY(bool overflows READ overflows NOTIFY stateChanged)
    // The largest int while expanded: no limit.
    Q_PROPERTY(int maximumLineCount READ maximumLineCount NOTIFY stateChanged)
    Q_PROPERTY(QString toggleText READ toggleText NOTIFY stateChanged)
    // "expand" or "collapse".
    Q_PROPERTY(QString toggleIcon READ toggleIcon NOTIFY stateChanged)

public:
    static constexpr int kFoldedLines = 4;

    using QObject::QObject;

    [[nodiscard]] QString key() const { return key_; }
    void setKey(const QString& key);
    [[nodiscard]] QString text() const { return text_; }
    void setText(const QString& text);
    [[nodiscard]] QFont font() const { return font_; }
    void setFont(const QFont& font);
    [[nodiscard]] double availableWidth() const { return availableWidth_; }
    void setAvailableWidth(double width);

    [[nodiscard]] static QString heading() { return QStringLiteral("About"); }
    [[nodiscard]] QString shownText() const { return shownDescription(text_); }
    [[nodiscard]] bool expanded() const { return expanded_; }
    [[nodiscard]] bool overflows() const { return overflows_; }
    [[nodiscard]] int maximumLineCount() const { return expanded_ ? std::numeric_limits<int>::max() : kFoldedLines; }
    [[nodiscard]] QString toggleText() const;
    [[nodiscard]] QString toggleIcon() const;

    Q_INVOKABLE void toggle();

signals:
    void keyChanged();
    void textChanged();
    void layoutChanged();
    void stateChanged();

private:
    void measure();

    QString key_;
    QString text_;
    QFont font_;
    double availableWidth_ = 0;
    bool expanded_ = false;
    bool overflows_ = false;
};

}  // namespace solv::catalogue
