#pragma once

// One row of the day list: status dot, day key and weekday, recorded length and marker
// count, an optional warning and expiry line; today's row also has the "TODAY" tag, the
// three input-level lamps and a bar along its top edge that grows with the recorded part of
// the day. Top-left geometry (the list's document view is a FlippedView).

#include "archive/DayModel.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class QLabel;
class QMenu;
class WavestowViewController;

// The recorded part of the day from a "HH:MM" text: exactly two pieces left after splitting
// at ":" (empty pieces dropped), each a whole decimal number with an optional sign, else 0;
// (h·3600 + m·60) / 86400 clamped to 0..1.
double parseFractionOfDay(const QString& text);

// The row's texts.
QString dateRowMainText(const DailyRecording& day);
QString dateRowMetaText(const DailyRecording& day);
QString dateRowExpiryText(int days);
// The row's height: 61 points, 18 more for a warning line and 18 more for an expiry line.
int dateRowHeight(const DailyRecording& day);

// The dot beside the day key.
struct IndicatorLook {
    QColor fill;   // transparent when idle
    double border; // ring width (points), 0 for none
};
IndicatorLook indicatorLook(bool liveAndRecording, bool hasWarning);

// A round dot with an optional ring.
class IndicatorDot : public QWidget {
    Q_OBJECT
public:
    explicit IndicatorDot(QWidget* parent = nullptr);
    void setLook(const IndicatorLook& look);
    const IndicatorLook& look() const { return look_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IndicatorLook look_;
};

// Three input-level lamps (low, medium, hot), each lit by its own threshold against the
// level being recorded; never takes a click, so a click on it reaches the row.
class RecordingClusterView : public QWidget {
    Q_OBJECT
public:
    static constexpr float kThresholdLow = -60;
    static constexpr float kThresholdMed = -24;
    static constexpr float kThresholdHot = -18;

    explicit RecordingClusterView(QWidget* parent = nullptr);

    QPointer<WavestowViewController> controller;

    // Which lamps a level lights (a level that is not a number lights none).
    static std::array<bool, 3> litLamps(float levelDb);
    // Asks for a redraw; the drawing reads the level anew.
    void updateLevels();

protected:
    void paintEvent(QPaintEvent* event) override;
};

class DateRowView : public QWidget {
    Q_OBJECT
public:
    DateRowView(const DailyRecording& recording, WavestowViewController* controller,
                QWidget* parent = nullptr);

    QPointer<WavestowViewController> controller;
    const DailyRecording& recording() const { return recording_; }
    // Shows another day (or a new state of the same one) in this row: the list reuses its
    // rows as it scrolls.
    void setRecording(const DailyRecording& recording);

    // A new state of the same day (today's row, refreshed live): rewrites the meta line and
    // redraws; the other lines, the tag, the dot and the height stay.
    void updateLive(const DailyRecording& recording);
    // Red while today's row is recording, orange with a warning, else an idle ring.
    void updateRecordingIndicator();
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    // The context menu, made afresh each time: start or stop recording (today's row only;
    // "Stop" while recording or while a start is under way) and delete the day. The caller
    // owns it.
    QMenu* makeContextMenu(QWidget* parent = nullptr);
    void menuDeleteRequested();

    IndicatorDot* indicator() const { return indicator_; }
    QLabel* metaLabel() const { return metaLabel_; }
    // The optional parts are null when the day does not show them.
    QLabel* expiresLabel() const { return recording_.expiresInDays ? expiresLabel_ : nullptr; }
    QLabel* warnLabel() const { return recording_.warning ? warnLabel_ : nullptr; }
    QLabel* liveTag() const { return recording_.live ? liveTag_ : nullptr; }
    RecordingClusterView* cluster() const { return recording_.live ? cluster_ : nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void build();
    void showLabel(QLabel*& label, const QString& text, const QFont& font, const QColor& color,
                   const QRect& frame);
    static void hidePart(QWidget* part);

    DailyRecording recording_;
    IndicatorDot* indicator_ = nullptr;
    QLabel* mainLabel_ = nullptr;
    QLabel* metaLabel_ = nullptr;
    QLabel* warnLabel_ = nullptr;
    QLabel* expiresLabel_ = nullptr;
    QLabel* liveTag_ = nullptr;
    RecordingClusterView* cluster_ = nullptr;
    bool selected_ = false;
};
