#include "state/eco_state.h"

#include "platform/preferences.h"
#include "state/player_state.h"

// The switch and its preference; the listening counters and the reload of the
// current track come with the eco screen.

namespace {
const QString kOnKey = QStringLiteral("clm_eco_on");
const QString kSecondsKey = QStringLiteral("clm_eco_seconds");
const QString kCarbonKey = QStringLiteral("clm_eco_carbon_g");
} // namespace

EcoState::EcoState(PlayerState *player, QObject *parent) : Observable(parent), m_player(player) {}

EcoState::~EcoState() = default;

QCoro::Task<> EcoState::bootstrap()
{
    auto &prefs = Preferences::instance();
    m_enabled = prefs.getBool(kOnKey, false);
    m_listenedSeconds = prefs.getDouble(kSecondsKey, 0);
    m_carbonGrams = prefs.getDouble(kCarbonKey, 0);
    if (m_player)
        m_player->ecoMode = m_enabled;
    notifyListeners();
    co_return;
}

QCoro::Task<> EcoState::setEnabled(bool on)
{
    m_enabled = on;
    if (m_player)
        m_player->ecoMode = on;
    Preferences::instance().setBool(kOnKey, on);
    notifyListeners();
    co_return;
}

QString EcoState::carbonLabel() const
{
    const double g = m_carbonGrams;
    if (g < 1)
        return QString::number(g * 1000, 'f', 0) + QStringLiteral(" mg CO₂e");
    if (g >= 1000)
        return QString::number(g / 1000, 'f', 2) + QStringLiteral(" kg CO₂e");
    return QString::number(g, 'f', 2) + QStringLiteral(" g CO₂e");
}
