/*
 * Answers dialogs from front-popped queues: each request is recorded first, then the next scripted
 * answer for its kind is taken, or a default when the queue is empty.
 */
#include "support/ScriptedDialogs.h"

int ScriptedDialogs::runAlert(const AlertRequest& request) {
    alerts.push_back(request);
    if (alertAnswers.empty()) {
        return 0;
    }
    const int answer = alertAnswers.front();
    alertAnswers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::chooseSaveFile(const SaveFileRequest& request) {
    savePanels.push_back(request);
    std::optional<QString> answer;
    if (!saveAnswers.empty()) {
        // The swap moves the scripted value out, path or nullopt, so a scripted nullopt and an
        // empty queue both cancel the panel.
        answer.swap(saveAnswers.front());
        saveAnswers.pop_front();
    }
    return answer;
}

HourWindowAnswer ScriptedDialogs::runHourWindowAlert(const HourWindowAlertRequest& request) {
    hourWindowAlerts.push_back(request);
    if (hourWindowAnswers.empty()) {
        // The default answer takes button 0 and keeps the offered hours unchanged.
        return HourWindowAnswer{0, request.startHour, request.endHour};
    }
    const HourWindowAnswer answer = hourWindowAnswers.front();
    hourWindowAnswers.pop_front();
    return answer;
}
