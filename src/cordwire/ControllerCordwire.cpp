// The controller's hub bridge: what it publishes on the hub.
#include "cordwire/Cordwire.h"
#include "shell/WavestowViewController.h"

#include <QJsonObject>

void WavestowViewController::publishAircheckSaved(const QString& label, const QString& mode,
                                                  const QString& date, int startHour, int endHour,
                                                  const QString& outputPath, int segmentCount,
                                                  double totalDurationSec, const QString& source) {
    Cordwire::notifyTopic(QStringLiteral("wavestow.aircheck-saved"),
                          QJsonObject{
                              {QStringLiteral("label"), label},
                              {QStringLiteral("mode"), mode},
                              {QStringLiteral("date"), date},
                              {QStringLiteral("startHour"), startHour},
                              {QStringLiteral("endHour"), endHour},
                              {QStringLiteral("outputPath"), outputPath},
                              {QStringLiteral("segmentCount"), segmentCount},
                              {QStringLiteral("totalDurationSec"), totalDurationSec},
                              {QStringLiteral("source"), source},
                          });
}
