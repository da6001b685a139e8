#pragma once
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

// Opens a web link in the system browser. Only http and https links are
// handed over; anything else, or text that is not a URL, gives false.
QCoro::Task<bool> openExternalUrl(QString url);

// What hands a checked link to the system; returns whether it was started.
// The default starts the desktop's open command (xdg-open) detached, without a
// shell. Tests put a recorder in its place; an empty function restores it.
using ExternalUrlLauncher = std::function<bool(const QString &url)>;
void setExternalUrlLauncher(ExternalUrlLauncher launcher);
