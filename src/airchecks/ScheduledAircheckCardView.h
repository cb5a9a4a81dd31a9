#pragma once

// The editor of one scheduled aircheck card: a white rounded panel of 570 x 300 with the
// name, the Active box, seven weekday boxes, the start and end hour, the mode, the last-run
// line and the "−" (remove) and "+" (add below) buttons. It edits its own copy of the card
// and reports every edit through its callbacks; it stores nothing and checks nothing.
//
// Handlers hang on the signals only a user's action sends (clicked, activated,
// editingFinished), so building the editor or setting its controls calls no callback.

#include "airchecks/ScheduledAircheckCard.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class WavestowViewController;

class ScheduledAircheckCardView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 570;
    static constexpr int kHeight = 300;

    ScheduledAircheckCardView(const ScheduledAircheckCard& card, WavestowViewController* controller,
                              QWidget* parent = nullptr);

    ScheduledAircheckCard card;
    QPointer<WavestowViewController> controller; // not consulted by the editor

    std::function<void(const ScheduledAircheckCard&)> onChange;
    std::function<void()> onAddBelow;
    std::function<void()> onRemove;

    // Sets every control from the card (stored first); calls no callback.
    void updateFrom(const ScheduledAircheckCard& from);
    // A run stamped the card: only the editor's copy of lastRunDate and its line change.
    void noteLastRun(const QString& lastRunDate);
    // Drops the three callbacks (before the editor is thrown away).
    void clearCallbacks();

    // The controls, open to tests that click them.
    QLineEdit* titleField() const { return titleField_; }
    QCheckBox* activeCheck() const { return activeCheck_; }
    const std::vector<QCheckBox*>& dayChecks() const { return dayChecks_; }
    QComboBox* startHourPop() const { return startHourPop_; }
    QComboBox* endHourPop() const { return endHourPop_; }
    QRadioButton* liveRadio() const { return liveRadio_; }
    QRadioButton* vtRadio() const { return vtRadio_; }
    QLabel* lastRunLabel() const { return lastRunLabel_; }
    QPushButton* removeBtn() const { return removeBtn_; }
    QPushButton* addBtn() const { return addBtn_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildControls();
    void titleChanged();
    void activeToggled();
    void dayToggled(QCheckBox* sender, int day);
    void startHourChanged();
    void endHourChanged();
    void modeChanged(QRadioButton* sender);
    void removeClicked();
    void addClicked();
    void reportChange();
    void showLastRun();
    void showMode();

    QLineEdit* titleField_ = nullptr;
    QCheckBox* activeCheck_ = nullptr;
    std::vector<QCheckBox*> dayChecks_;
    QComboBox* startHourPop_ = nullptr;
    QComboBox* endHourPop_ = nullptr;
    QRadioButton* liveRadio_ = nullptr;
    QRadioButton* vtRadio_ = nullptr;
    QLabel* lastRunLabel_ = nullptr;
    QPushButton* removeBtn_ = nullptr;
    QPushButton* addBtn_ = nullptr;
};

// "Has not run yet." or "Last exported: <date>".
QString lastRunText(const QString& lastRunDate);
