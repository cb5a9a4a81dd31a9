/*
 * Builds the Airchecks tab's views in code: a title and a subtitle placed from the container's
 * size, and a scroll area whose widget is a FlippedView holding the card editors.
 * airchecksSubtitle makes the subtitle text, shortening a folder under the home folder to "~". The
 * controller places editors in the returned docView and then calls setCardColumnHeight, so the
 * column scrolls over all cards.
 */
#include "airchecks/AirchecksTab.h"

#include "platform/TextFit.h"
#include "platform/ViewGeometry.h"
#include "timeline/FlippedView.h"

#include <QDir>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <algorithm>

namespace {

// The caller owns positioning. The label gets only its font and fitted text here.
QLabel* plainLabel(QWidget* parent, const QString& text, int pixelSize, QFont::Weight weight) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    setFittedText(label, text, font); // plain text, smaller or cut where it would not fit
    return label;
}

} // namespace

QString airchecksSubtitle(const std::optional<QString>& outputFolder, const QString& homePath) {
    const QString intro =
        QStringLiteral("Cards run automatically at the end of each scheduled window. Output: ");
    if (!outputFolder) {
        return intro + QStringLiteral("Logs/Airchecks/ in the station folder (none is set up).");
    }
    QString shown = QDir::cleanPath(*outputFolder);
    const QString home = QDir::cleanPath(homePath);
    // The empty and root cases are skipped so no folder becomes a "~" path from them. The "/"
    // after home keeps "/Users/ab" from matching the home "/Users/a", while "/Users/a/Air" becomes
    // "~/Air".
    if (!home.isEmpty() && home != QLatin1String("/") &&
        (shown == home || shown.startsWith(home + QLatin1Char('/')))) {
        shown = QLatin1Char('~') + shown.mid(home.size());
    }
    return intro + shown + QLatin1Char('/');
}

AirchecksTabViews buildAirchecksTabViews(QWidget* container, const QString& subtitle) {
    const qreal width = container->width();
    const qreal height = container->height();

    QLabel* title =
        plainLabel(container, QStringLiteral("Scheduled Airchecks"), 23, QFont::DemiBold);
    // The rectangles come from the container's size at build time. The masks given to placeView
    // decide how the views follow later resizes.
    placeView(title, QRectF(16, height - 44, 400, 32), flexibleBottomMargin);

    QLabel* line = plainLabel(container, subtitle, 15, QFont::Normal);
    QPalette palette = line->palette();
    // Half-transparent black, so the subtitle reads as secondary to the title.
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0, 128));
    line->setPalette(palette);
    placeView(line, QRectF(16, height - 68, 700, 22), flexibleBottomMargin);

    auto* scroll = new QScrollArea(container);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area is inset 12 points on three sides and leaves 80 at the title's end for the
    // two text lines.
    placeView(scroll, QRectF(12, 12, width - 24, height - 80), flexibleWidth | flexibleHeight);

    // The column follows the view's width; its height is set by setCardColumnHeight.
    auto* doc = new FlippedView;
    doc->setAutoFillBackground(false);
    scroll->setWidget(doc);
    // A resizable widget keeps the column as wide as the viewport. Its height then comes from the
    // minimum height, which setCardColumnHeight raises to the content.
    scroll->setWidgetResizable(true);
    doc->setMinimumHeight(100);
    return AirchecksTabViews{line, scroll, doc};
}

void setCardColumnHeight(FlippedView* docView, int contentHeight) {
    // The minimum height is what makes the scroll area offer scrolling over every card.
    docView->setMinimumHeight(contentHeight);
    // Unscrolled, the column fills the visible area when the cards are fewer.
    const int visible = docView->parentWidget() ? docView->parentWidget()->height() : 0;
    docView->resize(docView->width(), std::max(contentHeight, visible));
}
