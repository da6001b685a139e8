#pragma once
#include "domain/models/channel.h"
#include "l10n/app_strings.h"
#include "ui/browse/home_parts.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>

#include <functional>

class ClmButton;
class PlainLabel;
class PlayerState;
class QVBoxLayout;

// One of the rail's rounded panels: a heading above its content.
class DeskPanel : public QWidget {
    Q_OBJECT
public:
    explicit DeskPanel(QWidget *parent = nullptr);
    void setHeading(const QString &heading);
    QVBoxLayout *content() const { return m_content; }
    void restyle();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PlainLabel *m_heading;
    QVBoxLayout *m_content;
};

// A station among the rail's quick picks: a small cover, name and subtitle,
// and a play icon. A tap (or Enter) starts it.
class RailStationRow : public HomeTapTarget {
    Q_OBJECT
public:
    RailStationRow(const Channel &channel, const QString &coverUrl, QWidget *parent = nullptr);
    const Channel &channel() const { return m_channel; }
    void setFallbackSubtitle(const QString &text);
    QSize sizeHint() const override { return {200, 52}; }
    QSize minimumSizeHint() const override { return {120, 52}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Channel m_channel;
    HomeCover *m_cover;
    PlainLabel *m_name;
    PlainLabel *m_subtitle;
};

// The 300-wide column to the right of Home: what plays now, the first eight
// stations and three shortcut hints. It fetches nothing itself.
class DesktopRecommendedRail : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kQuickPicks = 8;

    DesktopRecommendedRail(const QList<Channel> &channels, std::function<QString(const Channel &)> coverOf,
                           std::function<void(const Channel &)> onPlay, QWidget *parent = nullptr);

    const QList<RailStationRow *> &rows() const { return m_rows; }
    // The channel line of the now-playing row (empty when nothing plays).
    QString nowChannelText() const;

private:
    void syncNowPlaying();
    void restyle();

    QPointer<PlayerState> m_player;
    AppStrings m_strings;
    DeskPanel *m_nowPanel;
    DeskPanel *m_picksPanel;
    DeskPanel *m_keysPanel;
    PlainLabel *m_pickHint;
    HomeTapTarget *m_nowRow;
    HomeCover *m_nowCover;
    PlainLabel *m_nowTitle;
    PlainLabel *m_nowArtist;
    PlainLabel *m_nowChannel;
    ClmButton *m_nowToggle;
    QList<RailStationRow *> m_rows;
    QList<QPair<PlainLabel *, PlainLabel *>> m_keys;
};
