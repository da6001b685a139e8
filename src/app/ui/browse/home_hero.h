#pragma once
#include "domain/models/channel.h"
#include "l10n/app_strings.h"

#include <QWidget>

#include <functional>
#include <optional>

class AnimationTicker;
class BusyButton;
class HomeCover;
class PlainLabel;

// The record on the right of Home's hero: a dark disc turning once every 18
// seconds (standing still when motion is reduced) with the station's cover
// as its label, or the glyph "C".
class VinylDisc : public QWidget {
    Q_OBJECT
public:
    VinylDisc(qreal size, const QString &coverUrl, bool reduceMotion, QWidget *parent = nullptr);

    void setDiameter(qreal size);
    void setCoverUrl(const QString &coverUrl);
    // The disc's turn in degrees (0 while standing still).
    qreal angle() const { return m_angle; }
    bool spinning() const { return m_spin != nullptr; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static constexpr int kShadow = 48;
    qreal m_size;
    qreal m_angle = 0;
    AnimationTicker *m_spin = nullptr;
    HomeCover *m_label;
};

// The wide card at the top of Home: kicker, "Calimora Music", the tagline, a
// "Listen now" button for the first station (none without one) and, from a
// width of 720, the turning disc.
class DesktopHomeHero : public QWidget {
    Q_OBJECT
public:
    explicit DesktopHomeHero(bool reduceMotion, QWidget *parent = nullptr);

    // The station it offers (none: no button) and what its button does.
    void setChannel(const std::optional<Channel> &channel, const QString &coverUrl, std::function<void()> onPlay);
    void restyle(const AppStrings &strings, const QString &tagline);

    BusyButton *listenButton() const { return m_listen; }
    VinylDisc *disc() const { return m_disc; }
    int titleSize() const;
    static int minimumHeightFor(int windowHeight);
    static int discDiameterFor(int heroHeight);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void relayout();
    void relabelButton();

    bool m_reduceMotion;
    std::optional<Channel> m_channel;
    QString m_coverUrl;
    std::function<void()> m_onPlay;
    AppStrings m_strings;
    QWidget *m_column;
    PlainLabel *m_kicker;
    PlainLabel *m_title1;
    PlainLabel *m_title2;
    PlainLabel *m_tagline;
    BusyButton *m_listen;
    VinylDisc *m_disc = nullptr;
};
