/*
 * Simulates a playlist-driven media engine in memory, so a test can read back which commands came
 * and choose how they behave. Commands are coroutines that change the public fields directly and
 * announce playlist and playing changes by signal; no clock runs, so the position moves only when
 * a command, finishMedium() or the test moves it. The switches are read while a command runs and
 * must be set before it is called. Two things can suspend a command: openGate holds back one open,
 * and hang parks pause and stop in wait().
 */
#pragma once
#include "domain/playback/local_media_engine.h"
#include "platform/completer.h"
#include "platform/errors.h"
#include "platform/scheduler.h"

#include <QMap>
#include <QStringList>

#include <optional>
#include <vector>

// An engine that does what it is told at once and records it; or, when hung,
// never answers pause and stop.
class ScriptedEngine : public LocalMediaEngine {
    Q_OBJECT
public:
    QStringList calls;
    Playlist list;
    bool isPlaying = false;
    qint64 position = 0;
    qint64 duration = 0;
    double rate = 1.0;
    double volumePercent = -1;
    PlaylistMode mode = PlaylistMode::none;
    QMap<QString, QString> properties;
    bool hang = false;
    bool failOpen = false;
    int opens = 0;
    std::optional<Completer<>> openGate; // when set, the next open waits for it
    // One entry for each pause or stop parked in wait(), in the order they came.
    std::vector<Completer<>> hung;

    bool isNativeMpv() const override { return true; }
    LocalVideoController *videoController() override { return nullptr; }

    QCoro::Task<> open(QStringList medias, int startIndex, bool play) override
    {
        ++opens;
        calls << QStringLiteral("open %1@%2%3").arg(medias.size()).arg(startIndex).arg(play ? " play" : "");
        // The failed open is already counted and logged, but the earlier playlist stays in place.
        if (failOpen)
            throw PlainError("Cannot open " + medias.value(startIndex));
        list = {medias, startIndex};
        if (openGate) {
            // The gate is taken out of the member, so it holds back this open only and a later one
            // runs straight through.
            Completer<> gate = *openGate;
            openGate.reset();
            // If open 1 waits here and a second open raises the count to 2, the first finds 2 != 1
            // on waking and leaves without touching the position, the signals or the playing flag.
            const int mine = opens;
            co_await gate.future();
            if (opens != mine)
                co_return; // a newer open replaced this one
        }
        position = 0;
        Q_EMIT playlistChanged(list);
        setPlaying(play);
        co_return;
    }
    QCoro::Task<> play() override
    {
        calls << "play";
        setPlaying(true);
        co_return;
    }
    QCoro::Task<> pause() override
    {
        calls << "pause";
        // The call is logged before the wait, so a hung pause shows in the log while isPlaying
        // keeps its value.
        if (hang)
            co_await wait();
        setPlaying(false);
    }
    QCoro::Task<> stop() override
    {
        calls << "stop";
        if (hang)
            co_await wait();
        list = {};
        setPlaying(false);
        Q_EMIT playlistChanged(list);
    }
    QCoro::Task<> seek(qint64 ms) override
    {
        calls << QStringLiteral("seek %1").arg(ms);
        position = ms;
        co_return;
    }
    QCoro::Task<> setRate(double r) override
    {
        rate = r;
        co_return;
    }
    QCoro::Task<> setVolume(double percent) override
    {
        volumePercent = percent;
        co_return;
    }
    QCoro::Task<> setPlaylistMode(PlaylistMode m) override
    {
        mode = m;
        co_return;
    }
    QCoro::Task<> jump(int index) override
    {
        calls << QStringLiteral("jump %1").arg(index);
        step(index);
        co_return;
    }
    QCoro::Task<> next() override
    {
        calls << "next";
        // Wraps at the end: with three media, index 1 goes to 2 and index 2 goes to 0.
        step(list.index + 1 < list.medias.size() ? list.index + 1 : 0);
        co_return;
    }
    QCoro::Task<> previous() override
    {
        calls << "previous";
        step(list.index - 1);
        co_return;
    }
    QCoro::Task<> syncPlaylist(QStringList medias, int index) override
    {
        calls << "sync";
        // Unlike open() and step(), this leaves the position and the playing flag alone.
        list = {medias, index};
        Q_EMIT playlistChanged(list);
        co_return;
    }
    QCoro::Task<> setEngineProperty(QString name, QString value) override
    {
        properties.insert(name, value);
        co_return;
    }
    QCoro::Task<> selectTrack(LocalMediaTrack track) override { co_return; }
    QCoro::Task<> addSubtitle(QString uri) override
    {
        // The co_return below is never reached, but it makes this a coroutine, so the error
        // reaches whoever awaits the task instead of leaving the call itself.
        throw PlainError("no such file");
        co_return;
    }

    bool playing() const override { return isPlaying; }
    qint64 positionMs() const override { return position; }
    qint64 durationMs() const override { return duration; }
    Playlist playlist() const override { return list; }

    void setPlaying(bool on)
    {
        // A repeated state emits nothing, so playingChanged stands for a real change.
        if (on == isPlaying)
            return;
        isPlaying = on;
        Q_EMIT playingChanged(on);
    }
    void step(int index)
    {
        list.index = index;
        position = 0;
        Q_EMIT playlistChanged(list);
    }
    // The medium that plays ends naturally, as the real engine reports it.
    void finishMedium()
    {
        // A repeated single medium starts over without any signal, since neither the playlist nor
        // the index changes.
        if (mode == PlaylistMode::single) {
            position = 0;
            return;
        }
        if (list.index + 1 < list.medias.size()) {
            step(list.index + 1);
            return;
        }
        // A loop over one medium does not restart here; it completes like a playlist without a
        // loop.
        if (mode == PlaylistMode::loop && list.medias.size() > 1) {
            step(0);
            return;
        }
        // The index is cleared before the signal so that a slot which opens something new during
        // the emit leaves it at 0 or above, and the stop below is then skipped.
        list.index = -1;
        Q_EMIT completed(true);
        if (list.index < 0) { // nothing new was opened on completion
            setPlaying(false);
            Q_EMIT playlistChanged(list);
        }
    }
    QCoro::Task<> wait()
    {
        hung.emplace_back();
        // Waits on a local copy because another hung command may grow the vector and move its
        // elements meanwhile.
        Completer<> c = hung.back();
        co_await c.future();
    }
};
