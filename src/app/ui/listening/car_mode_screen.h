#pragma once
#include "domain/models/track.h"
#include "platform/json.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class BluetoothAudioState;
class CarBigButton;
class CarCard;
class CarGlyph;
class CarPillButton;
class CarIconButton;
class CarSwitch;
class EcoState;
class PlainLabel;
class PlayerState;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class SessionState;

// Car mode: a dark full-screen page with large controls for use while
// driving. It shows the cloud track, the audio-route card (route switches,
// saved vehicles, outputs), three big transport buttons that follow the live
// session, and the voice butler: a command the backend's assistant turns into
// an intent and maybe a track list, which the page then carries out. No app
// bar: Escape (the navigator's back) leaves it.
class CarModeScreen : public QWidget {
    Q_OBJECT
public:
    // What the page opens that lives elsewhere; filled in by the code that
    // has it. While `openMusicDna` is empty the Music DNA page is a
    // placeholder.
    struct Hooks {
        std::function<QWidget *()> openMusicDna;
    };
    static Hooks &hooks();

    // What the assistant's parse reply says, read whole before anything is
    // carried out.
    struct ButlerReply {
        QString intent;
        QString reply;
        QList<Track> tracks;
    };
    // Throws TypeError when the reply is not a map or its "tracks" is there
    // but not a list.
    static ButlerReply readReply(const JsonValue &value);

    static constexpr const char *kMixLabel = "Nelo mix";

    explicit CarModeScreen(QWidget *parent = nullptr);
    ~CarModeScreen() override;

    // Runs the butler with `command`, or the field's text without one.
    QCoro::Task<> runButler(std::optional<QString> command = std::nullopt);

    // For tests.
    QString trackText() const;
    std::optional<QString> reply() const { return m_reply; }
    bool busy() const { return m_inFlight > 0; }
    int vehicleRowsShown() const;
    int outputRowsShown() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();
    void syncRoute();
    void syncButler();
    void restyle();
    void skipAction();
    void toggleAction();
    void openMusicDna();
    void setReply(std::optional<QString> reply);

    PlayerState *m_player = nullptr;
    SessionState *m_session = nullptr;
    BluetoothAudioState *m_route = nullptr;
    EcoState *m_eco = nullptr;

    std::optional<QString> m_reply;
    // Commands in flight: the page is busy until the last one has ended.
    int m_inFlight = 0;

    QScrollArea *m_scroll = nullptr;
    QLabel *m_title = nullptr;
    PlainLabel *m_track = nullptr;
    PlainLabel *m_artist = nullptr;

    CarCard *m_card = nullptr;
    CarGlyph *m_routeIcon = nullptr;
    PlainLabel *m_routeStatus = nullptr;
    CarIconButton *m_refresh = nullptr;
    CarSwitch *m_pauseSwitch = nullptr;
    CarSwitch *m_resumeSwitch = nullptr;
    QList<QLabel *> m_switchLabels;
    QLabel *m_vehiclesHeading = nullptr;
    QVBoxLayout *m_vehicleRows = nullptr;
    QList<QWidget *> m_vehicleRowWidgets;
    QWidget *m_outputsDivider = nullptr;
    QLabel *m_outputsHeading = nullptr;
    QVBoxLayout *m_outputRows = nullptr;
    QList<QWidget *> m_outputRowWidgets;

    CarBigButton *m_skipVibe = nullptr;
    CarBigButton *m_toggle = nullptr;
    CarBigButton *m_next = nullptr;
    QLineEdit *m_command = nullptr;
    PlainLabel *m_replyLabel = nullptr;
    QList<CarPillButton *> m_chips;
    CarPillButton *m_butler = nullptr;
};
