// Formatting, Myanmar-script text treatment, responsive layout numbers and the colour
// decisions of the shared view elements (FocusActionButton, FocusChip, FocusableTile).
// Stateless; QML reaches all of it through the ViewHelpers singleton.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include "app/ui/text_helpers.h"

#include <optional>

namespace solv::ui {

// A text style as the views use it. lineHeight is a multiple of the font size (a line is
// fontSize * lineHeight pixels high); none means the font's own line spacing.
class TextStyle {
    Q_GADGET
    QML_VALUE_TYPE(textStyle)
    Q_PROPERTY(double fontSize MEMBER fontSize CONSTANT)
    Q_PROPERTY(int fontWeight MEMBER fontWeight CONSTANT)
    Q_PROPERTY(bool hasLineHeight READ hasLineHeight CONSTANT)
    // 0 when there is none.
    Q_PROPERTY(double lineHeight READ lineHeightOrZero CONSTANT)
    // For Text.lineHeightMode FixedHeight; 0 when there is no line height.
    Q_PROPERTY(double lineHeightPixels READ lineHeightPixels CONSTANT)
    Q_PROPERTY(QStringList fontFamilyFallback MEMBER fontFamilyFallback CONSTANT)

public:
    double fontSize = 14.0;
    int fontWeight = 400;  // QFont scale: 400 normal, 700 bold
    std::optional<double> lineHeight;
    QStringList fontFamilyFallback;

    [[nodiscard]] bool hasLineHeight() const { return lineHeight.has_value(); }
    [[nodiscard]] double lineHeightOrZero() const { return lineHeight.value_or(0.0); }
    [[nodiscard]] double lineHeightPixels() const { return lineHeight ? fontSize * *lineHeight : 0.0; }

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct FocusActionButtonColors {
    Q_GADGET
    QML_VALUE_TYPE(focusActionButtonColors)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor foreground MEMBER foreground CONSTANT)
    Q_PROPERTY(double borderWidth MEMBER borderWidth CONSTANT)
    // Transparent when borderWidth is 0.
    Q_PROPERTY(QColor borderColor MEMBER borderColor CONSTANT)
    Q_PROPERTY(QColor subtitleColor MEMBER subtitleColor CONSTANT)

public:
    QColor background;
    QColor foreground;
    double borderWidth = 0.0;
    QColor borderColor;
    QColor subtitleColor;

    friend bool operator==(const FocusActionButtonColors&, const FocusActionButtonColors&) = default;
};

struct FocusChipColors {
    Q_GADGET
    QML_VALUE_TYPE(focusChipColors)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor border MEMBER border CONSTANT)
    Q_PROPERTY(QColor text MEMBER text CONSTANT)

public:
    QColor background;
    QColor border;
    QColor text;

    friend bool operator==(const FocusChipColors&, const FocusChipColors&) = default;
};

// The style with the fallback list ["Padauk"]; Myanmar text gets a line height of at least 1.55
// so its stacked marks are not clipped.
[[nodiscard]] TextStyle myanmarAwareTextStyle(const QString& text, TextStyle style);

// Horizontal padding that centres catalogue content at its maximum width with a margin.
[[nodiscard]] double pageSidePadding(double width);

// Two lines of 13-pixel poster titles at line height 1.55, plus 4.
[[nodiscard]] int posterTitleBlockHeight(double textScale = 1.0);

[[nodiscard]] double posterCardHeight(double imageHeight, double textScale = 1.0);

// TV mode is never active in this application, so its branches stay dormant.
[[nodiscard]] constexpr bool isTvMode() {
    return false;
}

[[nodiscard]] FocusActionButtonColors focusActionButtonColors(bool enabled, bool highlighted, bool hovered,
                                                              bool focused);

[[nodiscard]] FocusChipColors focusChipColors(bool selected);

// The helpers above for QML.
class ViewHelpers : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool tvMode READ tvMode CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] static bool tvMode() { return isTvMode(); }

    Q_INVOKABLE static QString formatDate(const QDateTime& dateTime);
    Q_INVOKABLE static QString formatByteSize(qint64 bytes);
    Q_INVOKABLE static bool containsMyanmarScript(const QString& text);
    Q_INVOKABLE static solv::ui::TextStyle myanmarAwareTextStyle(const QString& text,
                                                                    const solv::ui::TextStyle& style);
    // The Myanmar-aware style of text at a font size and weight; lineHeight 0 means none.
    Q_INVOKABLE static solv::ui::TextStyle textStyle(const QString& text, double fontSize, int fontWeight,
                                                        double lineHeight = 0.0);
    // A date-time, or undefined when the text is not a timestamp.
    Q_INVOKABLE static QVariant tryParseStoredTimestamp(const QString& text);
    Q_INVOKABLE static double pageSidePadding(double width);
    Q_INVOKABLE static int posterTitleBlockHeight(double textScale = 1.0);
    Q_INVOKABLE static double posterCardHeight(double imageHeight, double textScale = 1.0);
    Q_INVOKABLE static solv::ui::FocusActionButtonColors focusActionButtonColors(bool enabled,
                                                                                    bool highlighted,
                                                                                    bool hovered,
                                                                                    bool focused);
    Q_INVOKABLE static solv::ui::FocusChipColors focusChipColors(bool selected);
};

}  // namespace solv::ui
