#include "platform/Dialogs.h"

#include "platform/ViewGeometry.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QStringList buttonTitles(const AlertRequest& request) {
    return request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
}

// The first button accepts; a later one named "Cancel" also answers Escape.
QMessageBox::ButtonRole buttonRole(qsizetype index, const QString& title) {
    if (index == 0) {
        return QMessageBox::AcceptRole;
    }
    return title == QLatin1String("Cancel") ? QMessageBox::RejectRole : QMessageBox::ActionRole;
}

QMessageBox::Icon messageIcon(AlertStyle style) {
    switch (style) {
    case AlertStyle::warning:
        return QMessageBox::Warning;
    case AlertStyle::informational:
        return QMessageBox::Information;
    case AlertStyle::critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QStyle::StandardPixmap styleIcon(AlertStyle style) {
    switch (style) {
    case AlertStyle::warning:
        return QStyle::SP_MessageBoxWarning;
    case AlertStyle::informational:
        return QStyle::SP_MessageBoxInformation;
    case AlertStyle::critical:
        return QStyle::SP_MessageBoxCritical;
    }
    return QStyle::SP_MessageBoxInformation;
}

QComboBox* hourPicker(QWidget* parent, int selectedHour) {
    auto* picker = new QComboBox(parent);
    for (int hour = 0; hour < 24; ++hour) {
        picker->addItem(QString::asprintf("%02d:00", hour));
    }
    picker->setCurrentIndex(std::clamp(selectedHour, 0, 23));
    return picker;
}

QLabel* rightAlignedLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

int WidgetDialogs::runAlert(const AlertRequest& request) {
    QMessageBox box(parent_);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.setText(request.title);
    box.setInformativeText(request.informativeText);
    box.setIcon(messageIcon(request.style));
    const QStringList titles = buttonTitles(request);
    std::vector<QPushButton*> buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        buttons.push_back(box.addButton(titles[i], buttonRole(i, titles[i])));
    }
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

HourWindowAnswer WidgetDialogs::runHourWindowAlert(const HourWindowAlertRequest& request) {
    // A message box has no room for controls of our own, so this is a dialog laid out the
    // same way: icon, message, informative text, the two pickers, the buttons.
    QDialog dialog(parent_);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowTitle(QCoreApplication::applicationName());

    auto* icon = new QLabel(&dialog);
    const int iconSize = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    icon->setPixmap(dialog.style()->standardIcon(styleIcon(request.alert.style)).pixmap(iconSize));
    icon->setFixedWidth(iconSize + 8);
    icon->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* title = new QLabel(request.alert.title, &dialog);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* informative = new QLabel(request.alert.informativeText, &dialog);
    informative->setTextFormat(Qt::PlainText);
    informative->setWordWrap(true);

    // The pickers as one 360 x 30 strip.
    auto* accessory = new QWidget(&dialog);
    accessory->setFixedSize(360, 30);
    placeView(rightAlignedLabel(accessory, request.startCaption), QRectF(0, 6, 95, 18));
    QComboBox* startPicker = hourPicker(accessory, request.startHour);
    placeView(startPicker, QRectF(100, 2, 70, 26));
    placeView(rightAlignedLabel(accessory, request.endCaption), QRectF(180, 6, 90, 18));
    QComboBox* endPicker = hourPicker(accessory, request.endHour);
    placeView(endPicker, QRectF(275, 2, 70, 26));

    auto* buttonBox = new QDialogButtonBox(&dialog);
    const QStringList titles = buttonTitles(request.alert);
    int chosen = int(titles.size()) - 1; // closed without a button: the last one
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const auto role = QDialogButtonBox::ButtonRole(buttonRole(i, titles[i]));
        QPushButton* button = buttonBox->addButton(titles[i], role);
        if (i == 0) {
            button->setDefault(true);
        }
        QObject::connect(button, &QPushButton::clicked, &dialog, [&chosen, &dialog, i] {
            chosen = int(i);
            dialog.done(QDialog::Accepted);
        });
    }

    auto* text = new QVBoxLayout;
    text->addWidget(title);
    text->addWidget(informative);
    text->addWidget(accessory);
    auto* body = new QHBoxLayout;
    body->addWidget(icon);
    body->addLayout(text, 1);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(body);
    layout->addWidget(buttonBox);

    dialog.exec();
    return HourWindowAnswer{chosen, startPicker->currentIndex(), endPicker->currentIndex()};
}

std::optional<QString> WidgetDialogs::chooseSaveFile(const SaveFileRequest& request) {
    QFileDialog dialog(parent_, request.title, request.folder, request.nameFilter);
    // The message goes under the widget dialog's controls (a native dialog has no room).
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
        grid && !request.message.isEmpty()) {
        auto* message = new QLabel(request.message, &dialog);
        message->setTextFormat(Qt::PlainText);
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

void WidgetDialogs::revealInFolder(const QString& filePath) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
}
