#pragma once

#include "platform/Dialogs.h"

#include <deque>
#include <vector>

// Answers alerts and save panels from a script and records what was asked; never shows
// anything. An alert with no scripted answer left takes its first (default) button; a save
// panel with none left is cancelled.
class ScriptedDialogs final : public Dialogs {
public:
    std::deque<int> alertAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    // Hour-window alerts with none left take their first button and the hours they offer.
    std::deque<HourWindowAnswer> hourWindowAnswers;

    std::vector<AlertRequest> alerts;
    std::vector<SaveFileRequest> savePanels;
    std::vector<HourWindowAlertRequest> hourWindowAlerts;
    std::vector<QString> revealedFiles;

    int runAlert(const AlertRequest& request) override;
    HourWindowAnswer runHourWindowAlert(const HourWindowAlertRequest& request) override;
    std::optional<QString> chooseSaveFile(const SaveFileRequest& request) override;
    void revealInFolder(const QString& filePath) override { revealedFiles.push_back(filePath); }
};
