#pragma once
#include <QWidget>

#include <optional>

class PlainLabel;
class Pulse;
class QGraphicsOpacityEffect;
class QScrollArea;
class TweenAnimation;

// The local player's stage for audio: a glowing disc that pulses while the
// player plays, the title and artist, and the current lyric line (cross-faded
// when it changes) or, for lyrics without times, the whole text in a small
// scrolling box.
class LocalPlayerAudioStage : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kFadeMs = 280;

    // `glow` swings 0 → 1 → 0 while the screen is open.
    explicit LocalPlayerAudioStage(Pulse *glow, QWidget *parent = nullptr);

    void setContent(const QString &title, const std::optional<QString> &artist, bool playing,
                    const std::optional<QString> &lyricLine, const std::optional<QString> &plainLyrics);

    // The glow value the disc is drawn with: the pulse while playing, 0.25 otherwise.
    double glowValue() const;
    QWidget *disc() const { return m_disc; }
    PlainLabel *title() const { return m_title; }
    PlainLabel *artist() const { return m_artist; }
    // The line shown now (the one fading in); none when no line shows.
    std::optional<QString> lyricLine() const { return m_line; }
    PlainLabel *lyricLabel() const { return m_lineIn; }
    QScrollArea *plainLyricsBox() const { return m_plainBox; }
    PlainLabel *plainLyrics() const { return m_plain; }

private:
    void setLine(const std::optional<QString> &line);

    Pulse *m_glow;
    bool m_playing = false;
    QWidget *m_disc;
    PlainLabel *m_title;
    PlainLabel *m_artist;
    QWidget *m_lineBox;
    PlainLabel *m_lineIn;
    PlainLabel *m_lineOut;
    QGraphicsOpacityEffect *m_inEffect;
    QGraphicsOpacityEffect *m_outEffect;
    TweenAnimation *m_fade;
    std::optional<QString> m_line;
    QScrollArea *m_plainBox;
    PlainLabel *m_plain;
};
