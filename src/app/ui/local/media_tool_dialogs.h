#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The small questions the media tools ask before a run. Each completes with
// nothing when it is cancelled or dismissed.
namespace MediaToolDialogs {

// One of `options`: a single option is the answer at once; otherwise a
// bottom sheet lists them under `title`, `current` marked with a check.
QCoro::Task<std::optional<QString>> askChoice(QWidget *context, QString title, QStringList options, QString current);

// "Capture at time (seconds)": the whole milliseconds of the typed seconds.
QCoro::Task<std::optional<qint64>> askMilliseconds(QWidget *context);

// "Download from the web": the typed address, trimmed (possibly empty).
QCoro::Task<std::optional<QString>> askUrl(QWidget *context);

// Seconds typed as a decimal number, in whole milliseconds, truncated. Text
// that is not a finite number counts as 0; huge values are held to a range
// that milliseconds can carry.
qint64 millisecondsFromSecondsText(const QString &text);

} // namespace MediaToolDialogs
