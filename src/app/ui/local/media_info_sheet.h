#pragma once
#include <qcoro/qcorotask.h>

class QWidget;

// Opens the report on what the local player has open, with its track
// pickers, as a bottom sheet over the window of `context`; completes when the
// sheet closes.
QCoro::Task<> showLocalMediaInfoSheet(QWidget *context);
