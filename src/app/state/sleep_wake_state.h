#pragma once
#include "platform/observable.h"
#include "platform/scheduler.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class PlayerState;

// The morning alarm: at a chosen local time, every day or on weekdays only,
// starts one of the user's backend playlists on the cloud player, fading in
// from silence. The settings live in the preferences; once bootstrap() has
// run, the clock is checked every 15 s and the alarm fires at most once per
// alarm minute. The playback and its fade belong to the player.
class SleepWakeState : public Observable {
    Q_OBJECT
public:
    static constexpr qint64 kCheckIntervalMs = 15000;

    // The optional values of setAlarm(); an omitted one keeps its current value.
    struct AlarmOptions {
        std::optional<qint64> playlistId;
        std::optional<QString> playlistTitle;
        std::optional<bool> weekdaysOnly;
    };

    explicit SleepWakeState(PlayerState *player, QObject *parent = nullptr);
    ~SleepWakeState() override;

    PlayerState *player() const { return m_player; }

    // Loads the settings and the player's volume, (re)starts the 15 s check
    // and checks once. Run when the object is first looked up.
    QCoro::Task<> bootstrap();
    // Stores a new alarm setting (hour and minute clamped) and forgets the
    // last firing, so a changed alarm may fire again in the same minute.
    QCoro::Task<> setAlarm(bool on, int hour, int minute, AlarmOptions options = {});
    // Plays the alarm playlist at once, as a trial; works while the alarm is off.
    QCoro::Task<> testAlarmNow();
    // Cancels the check.
    void dispose();

    bool alarmOn() const { return m_alarmOn; }
    int hour() const { return m_hour; }
    int minute() const { return m_minute; }
    std::optional<qint64> playlistId() const { return m_playlistId; }
    std::optional<QString> playlistTitle() const { return m_playlistTitle; }
    bool weekdaysOnly() const { return m_weekdaysOnly; }
    bool firing() const { return m_firing; }
    std::optional<QString> status() const { return m_status; }
    // "HH:mm" of the alarm time.
    QString alarmTimeLabel() const;
    // True while the 15 s check runs.
    bool checking() const { return m_checkTimer.isActive(); }

    // The alarm is on but has no playlist: it will never ring.
    bool missingPlaylist() const { return m_alarmOn && !m_playlistId; }
    // Why an alarm that is on will not ring; none when nothing blocks it.
    std::optional<QString> blockedReason() const;

    // "year-month-day-hour-minute" in plain decimals (7:05 on 9 March 2026
    // gives "2026-3-9-7-5").
    static QString minuteKey(const QDateTime &at);

    // Preference keys.
    static QString onKey() { return QStringLiteral("clm_alarm_on"); }
    static QString hourKey() { return QStringLiteral("clm_alarm_hour"); }
    static QString minuteKeyName() { return QStringLiteral("clm_alarm_minute"); }
    static QString playlistIdKey() { return QStringLiteral("clm_alarm_playlist_id"); }
    static QString playlistTitleKey() { return QStringLiteral("clm_alarm_playlist_title"); }
    static QString weekdaysKey() { return QStringLiteral("clm_alarm_weekdays"); }
    static QString lastFiredKey() { return QStringLiteral("clm_alarm_last_fired"); }

protected:
    PlayerState *m_player;

private:
    QCoro::Task<> checkAlarm();
    void setStatus(QString status) { m_status = std::move(status); }

    bool m_alarmOn = false;
    int m_hour = 7;
    int m_minute = 0;
    std::optional<qint64> m_playlistId;
    std::optional<QString> m_playlistTitle;
    bool m_weekdaysOnly = false;
    Timer m_checkTimer;
    bool m_firing = false;
    std::optional<QString> m_status;
};
