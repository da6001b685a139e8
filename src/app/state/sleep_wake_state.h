#pragma once
#include "platform/observable.h"

#include <qcoro/qcorotask.h>

class PlayerState;

// The sleep timer fade and the morning alarm.
class SleepWakeState : public Observable {
    Q_OBJECT
public:
    explicit SleepWakeState(PlayerState *player, QObject *parent = nullptr);
    ~SleepWakeState() override;

    PlayerState *player() const { return m_player; }

    QCoro::Task<> bootstrap();

protected:
    PlayerState *m_player;
};
