/*
 * Loads the alarm settings from the preferences, compares them with the local clock on a timer and
 * hands a matching minute to the player. Two guards keep a firing single: m_firing while the
 * player call is pending, and the stored minute key once it has returned. setAlarm() writes the
 * fields that the next check reads. Coroutines that await the player hold a QPointer to this
 * object and stop if it has gone meanwhile.
 */
#include "state/sleep_wake_state.h"

#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "state/player_state.h"

#include <QPointer>

#include <algorithm>
#include <exception>

SleepWakeState::SleepWakeState(PlayerState *player, QObject *parent)
    : Observable(parent), m_player(player)
{
}

SleepWakeState::~SleepWakeState() = default;

QCoro::Task<> SleepWakeState::bootstrap()
{
    const Preferences &prefs = Preferences::instance();
    m_alarmOn = prefs.getBool(onKey(), false);
    m_hour = int(prefs.getInt(hourKey(), 7));
    m_minute = int(prefs.getInt(minuteKeyName(), 0));
    m_playlistId = prefs.getInt(playlistIdKey());
    m_playlistTitle = prefs.getString(playlistTitleKey());
    m_weekdaysOnly = prefs.getBool(weekdaysKey(), false);

    QPointer<SleepWakeState> self(this);
    if (m_player) {
        co_await m_player->bootstrapVolume();
        if (!self)
            co_return;
    }

    // A second bootstrap restarts the check instead of adding one.
    m_checkTimer.cancel();
    m_checkTimer = Scheduler::instance().periodic(kCheckIntervalMs, [this]() { fireAndForget(checkAlarm()); });

    // An app started within the alarm minute rings now instead of up to 15 s later; the
    // notification below then waits for that firing to end.
    co_await checkAlarm();
    if (!self)
        co_return;
    notifyListeners();
}

QCoro::Task<> SleepWakeState::checkAlarm()
{
    if (!m_alarmOn || !m_playlistId || m_firing || !m_player)
        co_return;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Scheduler::instance().nowMs());
    // Qt numbers the days from Monday = 1, so this skips 6 and 7.
    if (m_weekdaysOnly && now.date().dayOfWeek() >= Qt::Saturday)
        co_return;
    // The minute must match exactly: an alarm for 07:05 rings from 07:05:00 to 07:05:59, and a
    // minute missed is not made up later.
    if (now.time().hour() != m_hour || now.time().minute() != m_minute)
        co_return;
    // About four checks fall within one minute; the key stored by the first stops the others. It
    // holds the date, so the same time tomorrow differs.
    const QString key = minuteKey(now);
    if (Preferences::instance().getString(lastFiredKey()) == key)
        co_return;

    m_firing = true;
    QPointer<SleepWakeState> self(this);
    try {
        // Stored first: a firing that fails is not retried within the minute.
        Preferences::instance().setString(lastFiredKey(), key);
        setStatus(QStringLiteral("Good morning — fading in…"));
        notifyListeners();
        co_await m_player->playPlaylistAlarm(*m_playlistId);
        if (!self)
            co_return;
        setStatus(QStringLiteral("Alarm playing · ") + m_playlistTitle.value_or(QStringLiteral("playlist")));
    } catch (...) {
        if (!self) {
            logSetAside(lcState(), "an alarm firing for a state that went away");
            co_return;
        }
        logSetAside(lcState(), "starting the alarm playlist");
        setStatus(QStringLiteral("Alarm failed: ") + errorText(std::current_exception()));
    }
    // Reached after success and failure alike; left set, it would block every later check.
    m_firing = false;
    notifyListeners();
}

QCoro::Task<> SleepWakeState::setAlarm(bool on, int hour, int minute, AlarmOptions options)
{
    m_alarmOn = on;
    // Out-of-range values move to the nearest limit: hour 24 becomes 23, minute -1 becomes 0.
    m_hour = std::clamp(hour, 0, 23);
    m_minute = std::clamp(minute, 0, 59);
    // An omitted option leaves the field alone, so a playlist can be replaced here but not
    // cleared.
    if (options.playlistId)
        m_playlistId = options.playlistId;
    if (options.playlistTitle)
        m_playlistTitle = options.playlistTitle;
    if (options.weekdaysOnly)
        m_weekdaysOnly = *options.weekdaysOnly;

    Preferences &prefs = Preferences::instance();
    prefs.setBool(onKey(), m_alarmOn);
    prefs.setInt(hourKey(), m_hour);
    prefs.setInt(minuteKeyName(), m_minute);
    if (m_playlistId)
        prefs.setInt(playlistIdKey(), *m_playlistId);
    if (m_playlistTitle)
        prefs.setString(playlistTitleKey(), *m_playlistTitle);
    prefs.setBool(weekdaysKey(), m_weekdaysOnly);
    prefs.remove(lastFiredKey());

    if (m_alarmOn) {
        QString text = QStringLiteral("Alarm set for ") + alarmTimeLabel();
        if (m_playlistTitle)
            text += QStringLiteral(" · ") + *m_playlistTitle;
        setStatus(text);
    } else {
        setStatus(QStringLiteral("Alarm off"));
    }
    notifyListeners();
    co_return;
}

QCoro::Task<> SleepWakeState::testAlarmNow()
{
    // Neither m_alarmOn nor the stored minute key is looked at or changed, so a trial does not use
    // up the real firing.
    if (!m_playlistId || !m_player) {
        setStatus(QStringLiteral("Pick a playlist first"));
        notifyListeners();
        co_return;
    }
    setStatus(QStringLiteral("Testing morning fade-in…"));
    notifyListeners();
    QPointer<SleepWakeState> self(this);
    // Kept in a local so that the catch block touches no member; one check of self then covers
    // both outcomes.
    QString outcome = QStringLiteral("Test alarm playing");
    try {
        co_await m_player->playPlaylistAlarm(*m_playlistId);
    } catch (...) {
        logSetAside(lcState(), "playing the trial alarm");
        outcome = QStringLiteral("Test failed: ") + errorText(std::current_exception());
    }
    if (!self)
        co_return;
    setStatus(outcome);
    notifyListeners();
}

void SleepWakeState::dispose()
{
    // Stops further checks only; a firing already under way runs on.
    m_checkTimer.cancel();
}

QString SleepWakeState::alarmTimeLabel() const
{
    // Both numbers are padded to two digits: 7 and 5 give "07:05".
    return QStringLiteral("%1:%2").arg(m_hour, 2, 10, QLatin1Char('0')).arg(m_minute, 2, 10, QLatin1Char('0'));
}

std::optional<QString> SleepWakeState::blockedReason() const
{
    if (missingPlaylist())
        return QStringLiteral("No playlist chosen: the alarm will not ring");
    return std::nullopt;
}

// The dashes keep unpadded numbers apart: 1:11 ends in "1-11", 11:01 in "11-1". When the clocks go
// back, the repeated minute gives the same key, so the alarm does not ring again.
QString SleepWakeState::minuteKey(const QDateTime &at)
{
    const QDate d = at.date();
    const QTime t = at.time();
    return QStringLiteral("%1-%2-%3-%4-%5").arg(d.year()).arg(d.month()).arg(d.day()).arg(t.hour()).arg(t.minute());
}
