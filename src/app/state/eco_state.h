#pragma once
#include "platform/observable.h"

#include <qcoro/qcorotask.h>

class PlayerState;

// Eco streaming mode: the low-bitrate stream and less motion on screen.
class EcoState : public Observable {
    Q_OBJECT
public:
    explicit EcoState(PlayerState *player, QObject *parent = nullptr);
    ~EcoState() override;

    PlayerState *player() const { return m_player; }
    bool enabled() const { return m_enabled; }
    double listenedSeconds() const { return m_listenedSeconds; }
    double carbonGrams() const { return m_carbonGrams; }
    // The saved CO2e as a label: "9 mg CO₂e", "1.00 g CO₂e", "1.00 kg CO₂e".
    QString carbonLabel() const;

    // Reads the stored switch and counters and hands the switch to the player.
    QCoro::Task<> bootstrap();
    // Switches eco mode, stores the switch and notifies.
    QCoro::Task<> setEnabled(bool on);

protected:
    PlayerState *m_player;
    bool m_enabled = false;
    double m_listenedSeconds = 0;
    double m_carbonGrams = 0;
};
