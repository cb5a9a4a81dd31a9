#pragma once

// The buttons of an alert as WidgetDialogs makes them, shared by its message box and by its
// alert with hour pickers.

#include "platform/Dialogs.h"

#include <QMessageBox>
#include <QStringList>

// The request's button titles; a single "OK" when it names none.
QStringList alertButtonTitles(const AlertRequest& request);
// The first button accepts; a later one named "Cancel" also answers Escape.
QMessageBox::ButtonRole alertButtonRole(qsizetype index, const QString& title);
