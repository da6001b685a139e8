#pragma once
#include <QPixmap>
#include <QRect>
#include <QtGlobal>

class QWidget;

// A picture of what a view showed before it changed, laid over `host` at
// `where` and faded out over `durationMs`: the new content shows through.
// The picture takes no clicks and deletes itself when the fade ends.
void fadeOutPicture(QWidget *host, const QPixmap &picture, const QRect &where, qint64 durationMs);
