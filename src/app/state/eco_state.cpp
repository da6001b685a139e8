/*
 * Counts listening time and saved carbon in five-second ticks while eco mode is on and the player
 * plays. The switch, the player's changes and its engine's playing signal all lead to armTicker(),
 * which works out afresh whether the timer should run. Each tick goes to accumulate(), which
 * raises both counters, stores them and notifies. bootstrap() belongs before any counting, because
 * it overwrites the counters with the stored values.
 */
#include "state/eco_state.h"

#include "domain/playback/audio_engine.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "state/player_state.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {
const QString kOnKey = QStringLiteral("clm_eco_on");
const QString kSecondsKey = QStringLiteral("clm_eco_seconds");
const QString kCarbonKey = QStringLiteral("clm_eco_carbon_g");
} // namespace

EcoState::EcoState(PlayerState *player, QObject *parent) : Observable(parent), m_player(player)
{
    if (!m_player)
        return;
    // The counter runs only while the cloud player plays: follow its state.
    connect(m_player, &Observable::changed, this, &EcoState::armTicker);
    if (AudioEngine *engine = m_player->engine())
        connect(engine, &AudioEngine::playingChanged, this, &EcoState::armTicker);
}

EcoState::~EcoState() = default;

QCoro::Task<> EcoState::bootstrap()
{
    auto &prefs = Preferences::instance();
    m_enabled = prefs.getBool(kOnKey, false);
    m_listenedSeconds = prefs.getDouble(kSecondsKey, 0);
    m_carbonGrams = prefs.getDouble(kCarbonKey, 0);
    // The stream already loaded stays as it is.
    if (m_player)
        m_player->ecoMode = m_enabled;
    armTicker();
    notifyListeners();
    co_return;
}

QCoro::Task<> EcoState::setEnabled(bool on)
{
    m_enabled = on;
    if (m_player)
        m_player->ecoMode = on;
    // The switch is stored before the wait below, so it holds even if the reload throws or this
    // object is destroyed meanwhile.
    Preferences::instance().setBool(kOnKey, on);
    armTicker();
    if (m_player && m_player->nowPlaying()) {
        QPointer<EcoState> self(this);
        co_await m_player->reloadCurrentForEco();
        if (!self)
            co_return;
    }
    notifyListeners();
}

void EcoState::dispose()
{
    // The signal connections stay in place, so this flag is what keeps a later change from
    // starting the timer again.
    m_disposed = true;
    m_ticker.cancel();
}

void EcoState::armTicker()
{
    const bool wanted = !m_disposed && m_enabled && m_player && m_player->playing();
    // Restarting on each change would put the tick off again and again: a player that notifies
    // every second would never reach five.
    if (wanted == m_ticker.isActive())
        return; // a running timer keeps its rhythm
    m_ticker.cancel();
    if (wanted)
        m_ticker = Scheduler::instance().periodic(kTickMs, [this]() { accumulate(); });
}

void EcoState::accumulate()
{
    if (!m_enabled || !m_player || !m_player->playing())
        return;
    // Only whole ticks count: 12 seconds of play between start and stop add 10.
    m_listenedSeconds += kTickSeconds;
    m_carbonGrams += kTickCarbonGrams;
    try {
        auto &prefs = Preferences::instance();
        prefs.setDouble(kSecondsKey, m_listenedSeconds);
        prefs.setDouble(kCarbonKey, m_carbonGrams);
    } catch (...) {
        // The counters stay in memory; the next tick stores them again.
        logSetAside(lcState(), "storing the eco counters");
    }
    notifyListeners();
}

// At the fixed gain per tick, about 15 hours of listening fill the meter.
double EcoState::meterProgress() const { return std::clamp(m_carbonGrams / 100.0, 0.0, 1.0); }

// Numbers are formatted with QString::number (always the C locale): labels
// read "1.5h", never "1,5h".
QString EcoState::timeLabel() const
{
    // Whole minutes, rounded down: 3599 s reads "59m eco play", and 5400 s is 90 minutes, so "1.5h
    // eco play".
    const double minutes = std::floor(m_listenedSeconds / 60.0);
    if (minutes <= 59)
        return QString::number(minutes, 'f', 0) + QStringLiteral("m eco play");
    return QString::number(minutes / 60.0, 'f', 1) + QStringLiteral("h eco play");
}

QString EcoState::carbonLabel() const
{
    const double g = m_carbonGrams;
    // One tick reads "9 mg". The unit is chosen before rounding, so 0.9996 g reads "1000 mg".
    if (g < 1)
        return QString::number(g * 1000, 'f', 0) + QStringLiteral(" mg CO₂e");
    if (g >= 1000)
        return QString::number(g / 1000, 'f', 2) + QStringLiteral(" kg CO₂e");
    return QString::number(g, 'f', 2) + QStringLiteral(" g CO₂e");
}
