/*
 * Joins the user's writable runtime folder with the hub's socket subpath.
 */
#include "cordwire/CordwireSocketPath.h"

#include <QStandardPaths>

QString cordwireSocketPath() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/" +
           kCordwireSocketSubpath;
}
