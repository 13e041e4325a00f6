/*
 * Computes text styles, layout sizes and colour sets for the shared view elements, and gives QML
 * the ViewHelpers static methods, each of which forwards to the namespace function of the same
 * name. textStyle is the one method that does more: it builds a TextStyle from plain numbers
 * before sending it through myanmarAwareTextStyle. No state is kept, so every result depends only
 * on its arguments.
 */
#include "app/ui/view_helpers.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace solv::ui {

namespace {

constexpr double kMyanmarLineHeight = 1.55;

}  // namespace

// The style comes by value, so the caller's copy is unchanged. The fallback list is replaced, not
// extended, whatever the text.
TextStyle myanmarAwareTextStyle(const QString& text, TextStyle style) {
    style.fontFamilyFallback = {QStringLiteral("Padauk")};
    // With Myanmar text, a line height below the constant is raised to it and a larger one is
    // kept: 1.2 becomes 1.55, 1.8 stays 1.8, and an unset one becomes 1.55 through value_or. Other
    // text keeps its line height as it was, including unset.
    if (containsMyanmarScript(text))
        style.lineHeight = std::max(style.lineHeight.value_or(kMyanmarLineHeight), kMyanmarLineHeight);
    return style;
}

double pageSidePadding(double width) {
    // Content width is capped in bands by viewport width. Below 900 it equals the width, so the
    // result is only the margin.
    const double contentWidth = width >= 1700 ? 1480 : width >= 1280 ? 1220 : width >= 900 ? 1040 : width;
    const double margin = width >= 1280 ? 34 : width >= 900 ? 28 : 18;
    // At width 1400 the content is 1220 and the margin 34, giving (1400 - 1220) / 2 + 34 = 124. At
    // 1000 the content cap is 1040, which is not below the width, so only the margin of 28 is
    // returned.
    return width > contentWidth ? (width - contentWidth) / 2 + margin : margin;
}

int posterTitleBlockHeight(double textScale) {
    const double fontSize = 13 * textScale;
    // At scale 1 this is 13 * 1.55 * 2 = 40.3, rounded up to 41, plus 4 = 45. At scale 1.2 it is
    // 48.36, rounded up to 49, giving 53.
    return static_cast<int>(std::ceil(fontSize * 1.55 * 2)) + 4;
}

double posterCardHeight(double imageHeight, double textScale) {
    // An image of 240 at scale 1 gives 240 + 9 + 45 + 2 = 296.
    return imageHeight + 9 + posterTitleBlockHeight(textScale) + 2;
}

FocusActionButtonColors focusActionButtonColors(bool enabled, bool highlighted, bool hovered, bool focused) {
    // A disabled button cannot hold focus, whatever the caller passes.
    focused = focused && enabled;

    FocusActionButtonColors c;
    // The fill is chosen by the first matching case in this order, so highlighting wins over hover
    // and focus.
    if (!enabled) {
        c.background = QColor(0x14, 0x23, 0x2B);
        c.foreground = QColor(0x71, 0x83, 0x8D);
    } else if (highlighted) {
        c.background = QColor(0x43, 0xE8, 0xBB);
        c.foreground = QColor(0x06, 0x39, 0x2B);
    } else if (hovered || focused) {
        c.background = QColor(0x23, 0x42, 0x39);
        c.foreground = QColor(Qt::white);
    } else {
        c.background = QColor(0x14, 0x24, 0x2E);
        c.foreground = QColor(Qt::white);
    }

    // A focused button gets a 2-wide border, white on the highlighted fill and otherwise the
    // highlighted fill's colour. A highlighted button without focus has no border, and every other
    // button has a 1-wide border, disabled ones included.
    if (focused) {
        c.borderWidth = 2;
        c.borderColor = highlighted ? QColor(Qt::white) : QColor(0x43, 0xE8, 0xBB);
    } else if (highlighted) {
        c.borderWidth = 0;
        c.borderColor = QColor(Qt::transparent);
    } else {
        c.borderWidth = 1;
        c.borderColor = QColor(0x34, 0x44, 0x4E);
    }

    // The subtitle colour depends only on highlighting, even for a disabled button.
    c.subtitleColor = highlighted ? QColor(0x24, 0x5A, 0x4C) : QColor(0xA7, 0xBA, 0xC5);
    return c;
}

FocusChipColors focusChipColors(bool selected) {
    FocusChipColors c;
    if (selected) {
        c.background = QColor(0x16, 0x37, 0x2F);
        c.border = QColor(0x2C, 0x67, 0x56);
        c.text = QColor(0x43, 0xE8, 0xBB);
    } else {
        c.background = QColor(0x16, 0x23, 0x2D);
        // Only the unselected chip has a translucent fill; the selected one stays opaque.
        c.background.setAlphaF(0.46f);
        c.border = QColor(0x30, 0x40, 0x4B);
        c.text = QColor(0xBA, 0xCB, 0xD5);
    }
    return c;
}

QString ViewHelpers::formatDate(const QDateTime& dateTime) {
    // The ui:: qualifier is needed: inside the class, the unqualified name would find this member
    // itself and recurse.
    return ui::formatDate(dateTime);
}

QString ViewHelpers::formatByteSize(qint64 bytes) {
    return ui::formatByteSize(bytes);
}

bool ViewHelpers::containsMyanmarScript(const QString& text) {
    return ui::containsMyanmarScript(text);
}

TextStyle ViewHelpers::myanmarAwareTextStyle(const QString& text, const TextStyle& style) {
    return ui::myanmarAwareTextStyle(text, style);
}

TextStyle ViewHelpers::textStyle(const QString& text, double fontSize, int fontWeight, double lineHeight) {
    TextStyle style;
    style.fontSize = fontSize;
    style.fontWeight = fontWeight;
    // Zero or a negative value leaves the line height unset, so the Myanmar rule alone decides it.
    // For example, textStyle(t, 16, 700) on Myanmar text ends with 1.55.
    if (lineHeight > 0) style.lineHeight = lineHeight;
    return ui::myanmarAwareTextStyle(text, style);
}

QVariant ViewHelpers::tryParseStoredTimestamp(const QString& text) {
    const std::optional<QDateTime> parsed = ui::tryParseStoredTimestamp(text);
    // A failed parse yields an invalid QVariant, which QML sees as undefined.
    return parsed ? QVariant(*parsed) : QVariant();
}

double ViewHelpers::pageSidePadding(double width) {
    return ui::pageSidePadding(width);
}

int ViewHelpers::posterTitleBlockHeight(double textScale) {
    return ui::posterTitleBlockHeight(textScale);
}

double ViewHelpers::posterCardHeight(double imageHeight, double textScale) {
    return ui::posterCardHeight(imageHeight, textScale);
}

FocusActionButtonColors ViewHelpers::focusActionButtonColors(bool enabled, bool highlighted, bool hovered,
                                                             bool focused) {
    return ui::focusActionButtonColors(enabled, highlighted, hovered, focused);
}

FocusChipColors ViewHelpers::focusChipColors(bool selected) {
    return ui::focusChipColors(selected);
}

}  // namespace solv::ui
