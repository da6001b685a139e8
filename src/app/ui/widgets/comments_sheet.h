#pragma once
#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

// The threaded comments of one catalogue track, with writing, answering and
// liking for a signed-in user. Completes when the sheet closes.
QCoro::Task<> showCommentsSheet(QWidget *context, QString title, qint64 trackId);
