/*
 * Shows alerts and save panels with Qt widgets, application-modal over parent_. Button titles and
 * roles come from alertButtonTitles() and alertButtonRole(), which runHourWindowAlert also uses.
 * So both kinds of alert make the first button the default and treat a later "Cancel" as
 * rejecting.
 */
#include "platform/Dialogs.h"
#include "platform/AlertButtons.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

QStringList alertButtonTitles(const AlertRequest& request) {
    // An empty list still gives one button, so callers can count on a non-empty list.
    return request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
}

QMessageBox::ButtonRole alertButtonRole(qsizetype index, const QString& title) {
    if (index == 0) {
        return QMessageBox::AcceptRole;
    }
    // Only a "Cancel" after the first button gets the reject role; at index 0 it is still the
    // accepting one.
    return title == QLatin1String("Cancel") ? QMessageBox::RejectRole : QMessageBox::ActionRole;
}

int WidgetDialogs::runAlert(const AlertRequest& request) {
    QMessageBox box(parent_);
    box.setWindowModality(Qt::ApplicationModal);
    // Plain text, so markup characters in a title or informative text are shown as written.
    box.setTextFormat(Qt::PlainText);
    box.setText(request.title);
    box.setInformativeText(request.informativeText);
    switch (request.style) {
    case AlertStyle::warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case AlertStyle::informational:
        box.setIcon(QMessageBox::Information);
        break;
    case AlertStyle::critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    const QStringList titles = alertButtonTitles(request);
    std::vector<QPushButton*> buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        buttons.push_back(box.addButton(titles[i], alertButtonRole(i, titles[i])));
    }
    // front() is always present, since alertButtonTitles never returns an empty list.
    box.setDefaultButton(buttons.front());
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) {
            return int(i);
        }
    }
    // Closed without a button: the last one, which is the cancelling one of a choice.
    return int(buttons.size()) - 1;
}

std::optional<QString> WidgetDialogs::chooseSaveFile(const SaveFileRequest& request) {
    QFileDialog dialog(parent_, request.title, request.folder, request.nameFilter);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(request.proposedName);
    if (!request.defaultSuffix.isEmpty()) {
        dialog.setDefaultSuffix(request.defaultSuffix);
    }
    if (!request.message.isEmpty()) {
        // Qt's own dialog has room for a line of text; the platform's may not.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            auto* message = new QLabel(request.message, &dialog);
            message->setTextFormat(Qt::PlainText);
            message->setWordWrap(true);
            // The message goes into a new row below the dialog's existing rows and spans every
            // column. A layout that is not a grid shows no message at all.
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // Only the first selected path is returned. AnyFile mode lets this be a name that does not
    // exist on disk yet.
    return dialog.selectedFiles().front();
}

void WidgetDialogs::revealInFolder(const QString& filePath) {
    // Opens the containing folder itself; the file is not selected in it.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}
