#pragma once
#include "ui/profile/desktop_playback_parts.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class ClmButton;
class MeterBar;
class EcoState;
class QLabel;

// The eco switch: its track and thumb in the eco green when on.
class EcoSwitch : public ToggleSwitch {
    Q_OBJECT
public:
    explicit EcoSwitch(QWidget *parent = nullptr) : ToggleSwitch(parent) {}
    // The thumb's colour in the present position.
    QColor thumbColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The Eco-Streaming page: the eco switch in its card and a panel with the
// carbon saved, the time listened in eco mode and the meter toward 100 g.
// It follows EcoState in place, so the figures grow while the page is open.
class EcoScreen : public QWidget {
    Q_OBJECT
public:
    // The eco green, and the dark green the panel is shaded from.
    static constexpr QRgb kEcoGreen = 0xFF3DDC97;
    static constexpr QRgb kPanelGreen = 0xFF1A3D32;

    explicit EcoScreen(QWidget *parent = nullptr);

    // `wanted` made legible on the carbon panel where its texts are.
    static QColor panelInk(const QColor &wanted);
    // The panel's opaque colour from its green start (0) toward the elevated
    // colour (1).
    static QColor panelShade(double shade);

protected:

private:
    QWidget *buildContent(QWidget *parent);
    QCoro::Task<> switched(bool on);
    void sync();
    void restyle();

    QPointer<EcoState> m_eco;
    ClmButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QList<QLabel *> m_plain;
    QList<QLabel *> m_muted;
    // Texts on the carbon panel, inked to read on its shade.
    QList<QLabel *> m_panelPlain;
    QList<QLabel *> m_panelMuted;
    EcoSwitch *m_switch = nullptr;
    QLabel *m_carbon = nullptr;
    QLabel *m_time = nullptr;
    MeterBar *m_meter = nullptr;
};
