/*
 * Maps each download state to a fixed lower-case name; a value outside the enum gives a null
 * string.
 */
#include "state/download_task.h"

QString downloadTaskStateName(DownloadTaskState state)
{
    switch (state) {
    case DownloadTaskState::pending: return QStringLiteral("pending");
    case DownloadTaskState::downloading: return QStringLiteral("downloading");
    case DownloadTaskState::done: return QStringLiteral("done");
    case DownloadTaskState::error: return QStringLiteral("error");
    }
    return QString();
}
