#pragma once
#include <QTime>
#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// Asks for a time of day. Screens ask `TimePicker::current()`; the default
// shows a small modal dialog with an hour and a minute field over the window
// of `context`. Tests and the preview tool install their own answers with
// `setOverride`.
class TimePicker {
public:
    virtual ~TimePicker();

    // The picked time, or none when the dialog was dismissed.
    virtual QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime initial) = 0;

    static TimePicker &current();
    // Not owned; null restores the dialog.
    static void setOverride(TimePicker *picker);
};
