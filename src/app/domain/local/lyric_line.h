#pragma once
#include <QList>
#include <QString>
#include <QtGlobal>

// One timed line of lyrics or subtitles: where it starts and what it says.
struct LyricLine {
    qint64 ms = 0; // start time in milliseconds
    QString text;

    bool operator==(const LyricLine &other) const = default;
};

using LyricLines = QList<LyricLine>;
