#pragma once
#include "domain/models/channel.h"
#include "l10n/app_strings.h"
#include "ui/browse/home_parts.h"

#include <functional>

class BusyButton;
class PlainLabel;
class Pulse;

// One station in Home's grid: its cover (or glyph) under a scrim with a play
// badge, then its name and subtitle. A tap (or Enter) starts it.
class StationTile : public HomeTapTarget {
    Q_OBJECT
public:
    static constexpr double kAspect = 0.82; // width / height

    StationTile(const Channel &channel, const QString &coverUrl, QWidget *parent = nullptr);

    const Channel &channel() const { return m_channel; }
    void setFallbackSubtitle(const QString &text);
    QString subtitle() const;
    QString glyph() const { return m_cover->glyph(); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void hoverChanged() override;

private:
    class Overlay;
    Channel m_channel;
    HomeCover *m_cover;
    Overlay *m_overlay;
    PlainLabel *m_name;
    PlainLabel *m_subtitle;
};

// The first station, large: its cover behind a dark gradient, the kicker,
// its name, a description line and a "Listen now" button. The frame pulses.
class FeaturedSpotlight : public QWidget {
    Q_OBJECT
public:
    FeaturedSpotlight(const Channel &channel, const QString &coverUrl, std::function<void()> onPlay,
                      QWidget *parent = nullptr);

    void restyle(const AppStrings &strings);
    // The line under the name: description, else genre, else collection,
    // else "live".
    static QString descriptionOf(const Channel &channel, const QString &live);
    BusyButton *playButton() const { return m_play; }
    QString glyph() const { return m_cover->glyph(); }
    QString description() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class Overlay;
    void fitHeight();

    Channel m_channel;
    std::function<void()> m_onPlay;
    HomeCover *m_cover;
    Overlay *m_overlay;
    QWidget *m_text;
    PlainLabel *m_kicker;
    PlainLabel *m_name;
    PlainLabel *m_description;
    BusyButton *m_play;
    Pulse *m_pulse;
};
