#pragma once
#include <QtGlobal>

#include <optional>

// The playback position a player shows. It takes the engine's reports, except
// while the user drags the progress bar and for a short while after a seek,
// when the engine may still report where it was.
class ShownPosition {
public:
    static constexpr qint64 kSeekGuardMs = 450;

    qint64 ms() const { return m_ms; }
    bool scrubbing() const { return m_scrubbing; }
    // Engine reports are ignored before this time.
    std::optional<qint64> guardUntilMs() const { return m_guardUntilMs; }

    // A target clamped to 0..duration when the duration is known (positive);
    // otherwise only a negative target changes (to 0).
    static qint64 clamp(qint64 targetMs, qint64 durationMs);

    // Shows `ms` as it is (an open, an engine step, a late re-read).
    void show(qint64 ms) { m_ms = ms; }
    // Nothing shown, no drag, no guard.
    void reset();
    // Takes the engine's report unless dragging or guarded; true when taken.
    bool takeReport(qint64 ms, qint64 nowMs);
    // A seek to `targetMs` (clamped already): shown at once, and engine
    // reports held back for kSeekGuardMs.
    void seekStarted(qint64 targetMs, qint64 nowMs);

    void beginScrub() { m_scrubbing = true; }
    // Shows the drag position, clamped to the duration when it is known.
    void updateScrub(qint64 ms, qint64 durationMs);
    void endScrub() { m_scrubbing = false; }

private:
    qint64 m_ms = 0;
    bool m_scrubbing = false;
    std::optional<qint64> m_guardUntilMs;
};
