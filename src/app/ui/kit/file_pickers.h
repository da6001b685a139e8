#pragma once
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class QWidget;

// The native file and folder pickers behind one interface. Screens ask
// `FilePickers::current()`; the default opens a QFileDialog over the window
// of `context` without blocking the event loop. Tests and the preview tool
// install their own answers with `setOverride`.
class FilePickers {
public:
    virtual ~FilePickers();

    // Several existing files. `extensions` (lower case, without the dot)
    // limits the choice; empty allows any type. An empty list when cancelled.
    virtual QCoro::Task<QStringList> pickFiles(QWidget *context, QStringList extensions) = 0;
    // One directory; an empty text when cancelled.
    virtual QCoro::Task<QString> pickFolder(QWidget *context) = 0;

    // The override when one is installed, else the dialog-based pickers.
    static FilePickers &current();
    // Not owned; null restores the default.
    static void setOverride(FilePickers *pickers);

    // The name filter a file dialog shows for `extensions` ("Media (*.mp3 *.flac)").
    static QString nameFilter(const QStringList &extensions);
};
