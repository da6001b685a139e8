#pragma once
#include "platform/observable.h"
#include "platform/scheduler.h"

#include <QString>
#include <qcoro/qcorotask.h>

class PlayerState;

// Eco streaming mode: the low-bitrate stream and less motion on screen. Holds
// the switch, hands it to the cloud player and counts the time listened in
// eco mode and the CO2e that saved.
class EcoState : public Observable {
    Q_OBJECT
public:
    // Seconds between two counting ticks, and the CO2e one tick saves: 5 s at
    // 192 kbit/s less than the standard stream (120000 bytes) at 0.08 g per MB.
    static constexpr qint64 kTickMs = 5000;
    static constexpr double kTickSeconds = 5;
    static constexpr double kTickCarbonGrams = 0.0091552734375;

    explicit EcoState(PlayerState *player, QObject *parent = nullptr);
    ~EcoState() override;

    PlayerState *player() const { return m_player; }
    bool enabled() const { return m_enabled; }
    double listenedSeconds() const { return m_listenedSeconds; }
    double carbonGrams() const { return m_carbonGrams; }
    // The counting timer runs (eco mode on and the cloud player playing).
    bool ticking() const { return m_ticker.isActive(); }

    // The saved CO2e against the 100 g the meter holds, 0..1.
    double meterProgress() const;
    // The time listened: "12m eco play", "1.5h eco play".
    QString timeLabel() const;
    // The saved CO2e as a label: "9 mg CO₂e", "1.00 g CO₂e", "1.00 kg CO₂e".
    QString carbonLabel() const;

    // Reads the stored switch and counters and hands the switch to the player.
    QCoro::Task<> bootstrap();
    // Switches eco mode, stores the switch, reloads the current track on the
    // other stream (same position, same playing state) and notifies.
    QCoro::Task<> setEnabled(bool on);
    // Stops counting.
    void dispose();

protected:
    // Starts or stops the counting timer after a change of the switch or of
    // the player's playing state.
    void armTicker();
    // One tick: counts 5 s while eco mode is on and the cloud player plays.
    void accumulate();

    PlayerState *m_player;
    bool m_enabled = false;
    bool m_disposed = false;
    double m_listenedSeconds = 0;
    double m_carbonGrams = 0;
    Timer m_ticker;
};
