/*
 * Decides whether a title's description needs the "Read more" switch by laying it out the way the
 * view does and counting its lines, stopping one line past the fold. DescriptionSectionModel
 * measures again whenever the text, font or width changes, and it emits stateChanged only when the
 * overflow answer flips. The expanded flag is separate: toggle flips it and a new key clears it.
 * measure works on shownText, so a blank description is measured as its placeholder.
 */
#include "app/catalogue/description_section.h"

#include <QTextLayout>
#include <QTextOption>

namespace solv::catalogue {

QString shownDescription(const QString& description) {
    // Whitespace-only text counts as blank, but any other text is returned as given, surrounding
    // spaces included.
    return description.trimmed().isEmpty() ? QStringLiteral("No description added yet.") : description;
}

int wrappedLineCount(const QString& text, const QFont& font, double width, int limit) {
    // A width of zero or less, as before the view has sized the model, measures as no lines, so
    // nothing overflows.
    if (width <= 0) return 0;
    // A plain-text view breaks lines at these; a text layout only at the line separator.
    QString laidOut = text;
    laidOut.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    laidOut.replace(QLatin1Char('\r'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    // Layout stops at `limit`, so a long text costs at most that many lines; with limit 5, a
    // ten-line text returns 5.
    for (QTextLine line = layout.createLine(); line.isValid() && lines < limit; line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

void DescriptionSectionModel::setKey(const QString& key) {
    // The same key keeps the current fold.
    if (key == key_) return;
    key_ = key;
    emit keyChanged();
    // stateChanged fires only if the section was actually open.
    if (expanded_) {
        expanded_ = false;
        emit stateChanged();
    }
}

void DescriptionSectionModel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    emit textChanged();
    measure();
}

void DescriptionSectionModel::setFont(const QFont& font) {
    if (font == font_) return;
    font_ = font;
    emit layoutChanged();
    measure();
}

void DescriptionSectionModel::setAvailableWidth(double width) {
    if (width == availableWidth_) return;
    availableWidth_ = width;
    emit layoutChanged();
    measure();
}

QString DescriptionSectionModel::toggleText() const {
    return expanded_ ? QStringLiteral("Show less") : QStringLiteral("Read more");
}

QString DescriptionSectionModel::toggleIcon() const {
    return expanded_ ? QStringLiteral("collapse") : QStringLiteral("expand");
}

void DescriptionSectionModel::toggle() {
    expanded_ = !expanded_;
    emit stateChanged();
}

// With kFoldedLines 4 the count goes up to 5: a text that fits in exactly four lines gives 4 and
// does not overflow, while a fifth line makes it overflow.
void DescriptionSectionModel::measure() {
    const bool overflows =
        wrappedLineCount(shownText(), font_, availableWidth_, kFoldedLines + 1) > kFoldedLines;
    // An unchanged answer emits nothing, so a resize that keeps the answer does not touch the
    // switch.
    if (overflows == overflows_) return;
    overflows_ = overflows;
    emit stateChanged();
}

}  // namespace solv::catalogue
