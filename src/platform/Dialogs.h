#pragma once

// Modal alerts and save panels behind one small interface: the application shows them with
// Qt's message box and file dialog; tests hand in a scripted stand-in, so nothing modal ever
// runs in a test.

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

enum class AlertStyle { warning, informational, critical };

struct AlertRequest {
    QString title;           // the message text, short, no full stop
    QString informativeText; // whole sentences, shown as plain text
    AlertStyle style = AlertStyle::warning;
    QStringList buttons; // first is the default; none gives a single "OK"
};

struct SaveFileRequest {
    QString title;
    QString folder;        // folder shown first
    QString proposedName;  // file name proposed in the name field
    QString nameFilter;    // e.g. "MP3 audio (*.mp3)"; empty for all files
    QString message;       // a line above the file list saying what is saved; may be empty
    QString defaultSuffix; // added to a chosen name without an extension, e.g. "mp3"
};

// An alert with two hour pickers under its text, each offering the hours 00:00 to 23:00.
struct HourWindowAlertRequest {
    AlertRequest alert;
    QString startCaption; // the label before the first picker
    QString endCaption;   // the label before the second
    int startHour = 0;    // the hours selected at first
    int endHour = 23;
};

struct HourWindowAnswer {
    int button = 0; // as runAlert answers
    int startHour = 0;
    int endHour = 23;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Runs the alert until dismissed; the index of the chosen button (0 for the single "OK").
    virtual int runAlert(const AlertRequest& request) = 0;
    // Runs the alert until dismissed; the chosen button and the two hours picked.
    virtual HourWindowAnswer runHourWindowAlert(const HourWindowAlertRequest& request) = 0;
    // The chosen file path, or none when the panel was cancelled.
    virtual std::optional<QString> chooseSaveFile(const SaveFileRequest& request) = 0;
    // Shows the file's containing folder in the desktop's file manager ("Show in Folder").
    virtual void revealInFolder(const QString& filePath) = 0;
};

// QMessageBox and QFileDialog, application-modal, over the given window (may be null).
class WidgetDialogs final : public Dialogs {
public:
    explicit WidgetDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParentWindow(QWidget* parent) { parent_ = parent; }
    int runAlert(const AlertRequest& request) override;
    HourWindowAnswer runHourWindowAlert(const HourWindowAlertRequest& request) override;
    std::optional<QString> chooseSaveFile(const SaveFileRequest& request) override;
    void revealInFolder(const QString& filePath) override;

private:
    QWidget* parent_ = nullptr;
};
