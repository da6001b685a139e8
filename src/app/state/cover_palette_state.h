#pragma once
#include "platform/observable.h"

#include <qcoro/qcorotask.h>

class ApiClient;
class PlayerState;

// The colours extracted from the current track's cover.
class CoverPaletteState : public Observable {
    Q_OBJECT
public:
    CoverPaletteState(ApiClient *api, PlayerState *player, QObject *parent = nullptr);
    ~CoverPaletteState() override;

    ApiClient *api() const { return m_api; }
    PlayerState *player() const { return m_player; }

protected:
    ApiClient *m_api;
    PlayerState *m_player;
};
