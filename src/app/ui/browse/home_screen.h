#pragma once
#include "domain/models/channel.h"
#include "ui/widgets/tab_page.h"

#include <qcoro/qcorotask.h>

#include <functional>

class ContinueListeningStrip;
class DesktopHomeHero;
class DesktopRecommendedRail;
class HomeChannels;
class HomeStationSection;
class QHBoxLayout;
class QScrollArea;

// The Home tab: the hero for the first station, what plays now (or the offer
// to resume), the social slots, and the backend's stations, with the
// recommended rail to the right from a width of 980. One station request
// feeds the hero, the stations and the rail; only a retry replaces it.
class HomeScreen : public TabPage {
    Q_OBJECT
public:
    // Views of other parts of the app that Home places; an empty factory
    // places nothing (and takes no space).
    struct Hooks {
        std::function<QWidget *(QWidget *parent)> storiesRail;
        std::function<QWidget *(QWidget *parent, bool compact)> socialRail;
        std::function<QWidget *(QWidget *parent, QString slot)> nativeAdCard;
        // The platform's request to reduce motion (none: motion stays on).
        std::function<bool()> reduceMotion;
    };
    static Hooks &hooks();

    // From this width of Home on the recommended rail stands beside the column.
    static constexpr int kRailFrom = 980;

    explicit HomeScreen(QWidget *parent = nullptr);

    HomeChannels *channels() const { return m_channels; }
    DesktopHomeHero *hero() const { return m_hero; }
    HomeStationSection *stations() const { return m_stations; }
    ContinueListeningStrip *continueStrip() const { return m_strip; }
    // The rail's column (shown from 980 on) and the rail in it (null while
    // the list is pending, failed or empty).
    QWidget *railColumn() const { return m_railColumn; }
    DesktopRecommendedRail *rail() const { return m_rail; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // Starts `channel` on the player, then pushes the full-screen player when
    // Home is still shown.
    QCoro::Task<> playChannel(Channel channel);
    // Replaces the station request by a new one.
    void retry();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void follow();
    void relayout();
    void restyle();
    void play(const Channel &channel);
    QString coverOf(const Channel &channel) const;

    HomeChannels *m_channels;
    QScrollArea *m_scroll;
    DesktopHomeHero *m_hero;
    ContinueListeningStrip *m_strip;
    HomeStationSection *m_stations;
    QWidget *m_railColumn;
    QHBoxLayout *m_railLayout;
    DesktopRecommendedRail *m_rail = nullptr;
};
