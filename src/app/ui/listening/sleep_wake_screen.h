#pragma once
#include "platform/json.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class ApiClient;
class BusyButton;
class ClmButton;
class ListeningCard;
class PlainLabel;
class PlayerState;
class ProgressLine;
class QComboBox;
class QLabel;
class QSlider;
class SleepBar;
class SleepWakeState;
class ToggleSwitch;

// The Sleep & Wake page: the cloud player's sleep timer, the morning alarm
// and the preferred volume, each in a card. The timer, its fade and the
// volume belong to the player, the alarm to SleepWakeState; the page only
// loads the user's playlists for the alarm picker. It follows both states in
// place, so the remaining time counts down live. Looking the alarm state up
// is what starts the alarm watch.
class SleepWakeScreen : public QWidget {
    Q_OBJECT
public:
    explicit SleepWakeScreen(QWidget *parent = nullptr);

    // "—" for none; "mm:ss" below one hour; "h:mm:ss" from one hour on.
    static QString fmt(std::optional<qint64> ms);

    const JsonList &playlists() const { return m_playlists; }
    bool loading() const { return m_loading; }

    // Opens the time picker and stores the picked time.
    QCoro::Task<> changeTime();

protected:

private:
    QWidget *buildContent(QWidget *parent);
    QCoro::Task<> loadPlaylists();
    bool signedIn() const;
    void sync();
    void syncPlaylists();
    void restyle();
    void alarmSwitched(bool on);
    void playlistChosen(int index);

    PlayerState *m_player = nullptr;
    SleepWakeState *m_alarm = nullptr;
    ApiClient *m_api = nullptr;
    JsonList m_playlists;
    bool m_loading = false;
    bool m_syncing = false;
    std::optional<qint64> m_shownPlaylistId;
    int m_shownPlaylistCount = -1;

    ClmButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QList<QLabel *> m_titles;
    QList<QLabel *> m_notes;
    QList<BusyButton *> m_minuteButtons;
    BusyButton *m_cancel = nullptr;
    QLabel *m_remaining = nullptr;
    SleepBar *m_bar = nullptr;
    ProgressLine *m_barBusy = nullptr;
    ToggleSwitch *m_alarmSwitch = nullptr;
    QLabel *m_alarmIcon = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_days = nullptr;
    BusyButton *m_change = nullptr;
    ToggleSwitch *m_weekdays = nullptr;
    QLabel *m_signedOut = nullptr;
    ProgressLine *m_loadingBar = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_pickerBox = nullptr;
    QComboBox *m_picker = nullptr;
    BusyButton *m_test = nullptr;
    PlainLabel *m_status = nullptr;
    QSlider *m_volume = nullptr;
    QLabel *m_volumeLine = nullptr;
};
