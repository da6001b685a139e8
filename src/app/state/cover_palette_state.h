#pragma once
#include "platform/observable.h"

#include <QColor>
#include <optional>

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

    // The cover's dominant colour and its vibrant one; none while unknown.
    const std::optional<QColor> &baseColor() const { return m_baseColor; }
    const std::optional<QColor> &accentColor() const { return m_accentColor; }
    // The base colour (else 0xFF14101F) at alpha 0.92.
    QColor wash() const;

protected:
    ApiClient *m_api;
    PlayerState *m_player;
    std::optional<QColor> m_baseColor;
    std::optional<QColor> m_accentColor;
};
