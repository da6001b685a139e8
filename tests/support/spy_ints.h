#pragma once
#include <QList>
#include <QSignalSpy>

// The first argument of each signal a spy caught, as ints (a row, an index).
inline QList<int> spiedInts(const QSignalSpy &spy)
{
    QList<int> out;
    for (const auto &args : spy)
        out << args.at(0).toInt();
    return out;
}
