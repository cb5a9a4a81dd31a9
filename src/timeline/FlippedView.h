#pragma once

#include <QWidget>

// A plain container whose children are placed from its top-left corner, so rows added from
// the top stay at the top when it grows: the document view of the day list and of the
// aircheck card column. Its children take top-left geometry (setGeometry) directly, not the
// bottom-left frames of placeView.
class FlippedView : public QWidget {
    Q_OBJECT
public:
    explicit FlippedView(QWidget* parent = nullptr) : QWidget(parent) {}
};
