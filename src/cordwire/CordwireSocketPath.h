#pragma once

#include <QString>

// Where the hub listens, below the user's runtime folder. The one place that names it: a
// station that runs its hub elsewhere changes this line.
inline constexpr const char* kCordwireSocketSubpath = "Kelvarin/sockets/cordwire.sock";

// <runtime dir>/Kelvarin/sockets/cordwire.sock, the runtime dir being $XDG_RUNTIME_DIR.
QString cordwireSocketPath();
