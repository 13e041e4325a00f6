// The sizes of the title details page that depend on the window and the text scale: which of its
// three header arrangements it takes, the poster's width, the gaps and the title's size.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace solv::catalogue {

class DetailsHeaderLayout {
    Q_GADGET
    QML_VALUE_TYPE(detailsHeaderLayout)
    Q_PROPERTY(bool compact MEMBER compact CONSTANT)
    Q_PROPERTY(bool wide MEMBER wide CONSTANT)
    Q_PROPERTY(bool largeText MEMBER largeText CONSTANT)
    Q_PROPERTY(double sideMargin MEMBER sideMargin CONSTANT)
    Q_PROPERTY(double topMargin MEMBER topMargin CONSTANT)
    Q_PROPERTY(double bottomMargin MEMBER bottomMargin CONSTANT)
    Q_PROPERTY(double posterWidth MEMBER posterWidth CONSTANT)
    Q_PROPERTY(double posterGap MEMBER posterGap CONSTANT)
    Q_PROPERTY(double genresGap MEMBER genresGap CONSTANT)
    Q_PROPERTY(double actionsGap MEMBER actionsGap CONSTANT)
    Q_PROPERTY(double nameFontSize MEMBER nameFontSize CONSTANT)

public:
    bool compact = false;
    // Poster beside the info, with the genres and actions in the info column.
    bool wide = false;
    // Not wide: the poster stands above the info instead of beside it.
    bool largeText = false;
    double sideMargin = 20;
    double topMargin = 22;
    double bottomMargin = 30;
    double posterWidth = 112;
    // Between the poster and the info, whichever way they stand.
    double posterGap = 18;
    double genresGap = 12;
    double actionsGap = 24;
    // Before the text scale.
    double nameFontSize = 25;

    friend bool operator==(const DetailsHeaderLayout&, const DetailsHeaderLayout&) = default;
};

[[nodiscard]] DetailsHeaderLayout detailsHeaderLayout(double width, double height, double textScale);

// The two actions side by side rather than stacked.
[[nodiscard]] bool detailsActionsSideBySide(double actionsWidth, double textScale);

}  // namespace solv::catalogue
