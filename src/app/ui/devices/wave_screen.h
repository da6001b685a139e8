#pragma once
#include <QWidget>

class BusyButton;
class ClmButton;
class QLabel;
class ToggleSwitch;
class WaveState;

namespace WaveLook {
class Card;
}

// "Wave Transfer": switches waving on or off for this device and claims an
// offer another device made. It has no state of its own: it shows the wave
// state and follows its changes.
class WaveScreen : public QWidget {
    Q_OBJECT
public:
    explicit WaveScreen(QWidget *parent = nullptr);
    ~WaveScreen() override;

    // The border of the offer card: green for an offer heard nearby.
    static QColor offerBorder(bool nearby);

private:
    QWidget *buildContent(QWidget *parent);
    void sync();
    void restyle();
    void claim();

    WaveState *m_wave = nullptr;
    ClmButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_intro = nullptr;
    WaveLook::Card *m_switchCard = nullptr;
    QLabel *m_switchTitle = nullptr;
    QLabel *m_switchLine = nullptr;
    ToggleSwitch *m_switch = nullptr;
    WaveLook::Card *m_offerCard = nullptr;
    QLabel *m_offerHeading = nullptr;
    QLabel *m_offerLine = nullptr;
    BusyButton *m_claim = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_deviceId = nullptr;
};
