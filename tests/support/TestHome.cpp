/*
 * Redirects HOME, the XDG folders and QSettings' user paths into a temporary folder. isolateHome
 * does the redirecting for any root; TestHome saves the earlier HOME and XDG values, redirects
 * into its own temporary folder, and writes the saved values and settings paths back when
 * destroyed.
 */
#include "support/TestHome.h"

#include <QDir>
#include <QSettings>

void isolateHome(const QString& root) {
    const QString home = root + "/home";
    const QString config = home + "/.config";
    const QString data = home + "/.local/share";
    const QString cache = home + "/.cache";
    const QString runtime = root + "/runtime";
    for (const QString& dir : {home, config, data, cache, runtime, home + "/Documents"}) {
        QDir().mkpath(dir);
    }
    // The runtime folder gets owner-only permissions (0700), as the XDG base directory rules
    // require of it.
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    qputenv("XDG_DATA_HOME", data.toUtf8());
    qputenv("XDG_CACHE_HOME", cache.toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home + "/Documents").toUtf8());
    // QSettings remembers its folder after first use; point it at the new one explicitly.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
}

TestHome::TestHome()
    : savedHome_(qgetenv("HOME")), savedConfig_(qgetenv("XDG_CONFIG_HOME")),
      savedData_(qgetenv("XDG_DATA_HOME")), savedCache_(qgetenv("XDG_CACHE_HOME")),
      savedRuntime_(qgetenv("XDG_RUNTIME_DIR")) {
    // The earlier environment is saved in the member initializers, before this call overwrites it.
    isolateHome(dir_.path());
}

TestHome::~TestHome() {
    qputenv("HOME", savedHome_);
    qputenv("XDG_CONFIG_HOME", savedConfig_);
    qputenv("XDG_DATA_HOME", savedData_);
    qputenv("XDG_CACHE_HOME", savedCache_);
    qputenv("XDG_RUNTIME_DIR", savedRuntime_);
    // Both settings formats are pointed back at the saved config folder, mirroring the two setPath
    // calls in isolateHome.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromUtf8(savedConfig_));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromUtf8(savedConfig_));
}
