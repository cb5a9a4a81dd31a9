// WidgetDialogs' alert with two hour pickers. A message box has no room for controls of its
// own, so this is a dialog laid out the same way: icon, message, informative text, the two
// pickers, the buttons.
#include "platform/AlertButtons.h"
#include "platform/Dialogs.h"
#include "platform/ViewGeometry.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QStyle::StandardPixmap styleIcon(AlertStyle style) {
    switch (style) {
    case AlertStyle::warning:
        return QStyle::SP_MessageBoxWarning;
    case AlertStyle::informational:
        return QStyle::SP_MessageBoxInformation;
    case AlertStyle::critical:
        return QStyle::SP_MessageBoxCritical;
    }
    // Reached only for a value outside the three named styles.
    return QStyle::SP_MessageBoxInformation;
}

QComboBox* hourPicker(QWidget* parent, int selectedHour) {
    auto* picker = new QComboBox(parent);
    for (int hour = 0; hour < 24; ++hour) {
        picker->addItem(QString::asprintf("%02d:00", hour));
    }
    // Item index and hour are the same number. The clamp maps a selectedHour of 30 to 23:00 and -1
    // to 00:00, and currentIndex() later reads back as an hour.
    picker->setCurrentIndex(std::clamp(selectedHour, 0, 23));
    return picker;
}

QLabel* rightAlignedLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    // Right-aligned, so each caption ends next to the picker it names.
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

HourWindowAnswer WidgetDialogs::runHourWindowAlert(const HourWindowAlertRequest& request) {
    QDialog dialog(parent_);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowTitle(QCoreApplication::applicationName());

    auto* icon = new QLabel(&dialog);
    const int iconSize = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    icon->setPixmap(dialog.style()->standardIcon(styleIcon(request.alert.style)).pixmap(iconSize));
    // Eight pixels more than the icon leave a gap before the text.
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
    // Read as x then width, the rectangles lay the strip out left to right: caption 0 to 95,
    // picker 100 to 170, caption 180 to 270, picker 275 to 345.
    placeView(rightAlignedLabel(accessory, request.startCaption), QRectF(0, 6, 95, 18));
    QComboBox* startPicker = hourPicker(accessory, request.startHour);
    placeView(startPicker, QRectF(100, 2, 70, 26));
    placeView(rightAlignedLabel(accessory, request.endCaption), QRectF(180, 6, 90, 18));
    QComboBox* endPicker = hourPicker(accessory, request.endHour);
    placeView(endPicker, QRectF(275, 2, 70, 26));

    auto* buttonBox = new QDialogButtonBox(&dialog);
    const QStringList titles = alertButtonTitles(request.alert);
    // Escape or the window's close button rejects the dialog without any clicked signal, so chosen
    // keeps this index.
    int chosen = int(titles.size()) - 1; // closed without a button: the last one
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // The QMessageBox role is cast to the button box's role enum, whose values Qt keeps the
        // same.
        const auto role = QDialogButtonBox::ButtonRole(alertButtonRole(i, titles[i]));
        QPushButton* button = buttonBox->addButton(titles[i], role);
        // The first button is the default, as in runAlert.
        button->setDefault(i == 0);
        // Capturing chosen and dialog by reference is valid because exec() below returns only once
        // the dialog is closed. Every button closes with Accepted, and chosen tells them apart.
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
    // The pickers are still alive here, owned by the dialog on this stack frame, and their indexes
    // are the chosen hours.
    return HourWindowAnswer{chosen, startPicker->currentIndex(), endPicker->currentIndex()};
}
