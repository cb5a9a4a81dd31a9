/*
 * Builds a tinted strip and a caption label for every lane key once, at construction. Each
 * relayout asks layOutCaptions for frames for the controller's visible lanes, frames and shows the
 * cells it got frames for, and hides the rest. Cells are kept across relayouts, so showing or
 * hiding a lane never creates widgets.
 */
#include "timeline/LaneLabelsColumnView.h"

#include "archive/Theme.h"
#include "shell/KeyResponderView.h"
#include "shell/WavestowViewController.h"
#include "timeline/LaneKeys.h"
#include "timeline/TimelineLayout.h"

#include <QLabel>
#include <QPalette>

namespace {

// The Window colour is painted only while autoFillBackground is on, so both are set together.
void fillWith(QWidget* view, const QColor& color) {
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
}

} // namespace

LaneLabelsColumnView::LaneLabelsColumnView(WavestowViewController* controller, QWidget* parent)
    : FlippedView(parent), controller_(controller) {
    fillWith(this, Qt::white);
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    for (const QString& key : laneOrder()) {
        const QString hint = laneHint(key);
        auto* backing = new QWidget(this);
        fillWith(backing, laneTint(key));
        setWsHint(backing, hint);
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setText(laneDisplayName(key));
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, theme_detail::white(0.4));
        label->setPalette(palette);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Word wrap lets a caption wider than the column break onto further lines.
        label->setWordWrap(true);
        setWsHint(label, hint);
        cells_[key] = CellSet{backing, label};
    }
}

void LaneLabelsColumnView::relayout(double totalH, double actionBarH) {
    // With no controller there is no visible-lane set to read, so the cells keep their last frames
    // and visibility.
    if (!controller_) {
        return;
    }
    std::map<QString, const CaptionFrame*> framed;
    const std::vector<CaptionFrame> frames =
        layOutCaptions(controller_->visibleLanes, width(), totalH, actionBarH);
    for (const CaptionFrame& frame : frames) {
        // These pointers into frames stay valid because the vector is not changed while framed is
        // in use.
        framed[frame.key] = &frame;
    }
    for (const QString& key : laneOrder()) {
        const auto cell = cells_.find(key);
        if (cell == cells_.end()) {
            continue;
        }
        const auto it = framed.find(key);
        if (it == framed.end()) {
            cell->second.backing->hide();
            cell->second.label->hide();
            continue;
        }
        cell->second.backing->setGeometry(pixelRect(it->second->backing));
        cell->second.label->setGeometry(pixelRect(it->second->label));
        cell->second.backing->show();
        cell->second.label->show();
    }
}
