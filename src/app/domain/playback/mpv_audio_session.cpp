/*
 * Lists the sound outputs through an mpv handle of its own and works out which one is in use. A
 * change of mpv's device list is parsed and reported together with the output in use, then pactl
 * is run in the background for the default sink. Its answer is stored for later lookups, so a
 * report relies on the last answer received, not on the query it starts.
 */
#include "domain/playback/mpv_audio_session.h"

#include "platform/errors.h"
#include "platform/log.h"
#include "platform/mpv_handle.h"

#include <QProcess>
#include <QStandardPaths>

namespace {
// "pulse/bluez_output.00_11.1" -> "bluez_output.00_11.1"
QString serverName(const QString &id)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    return slash < 0 ? id : id.mid(slash + 1);
}
} // namespace

MpvAudioSession::MpvAudioSession(QObject *parent)
    : AudioSession(parent),
      m_mpv(std::make_unique<MpvHandle>(QMap<QString, QString>{{QStringLiteral("vo"), QStringLiteral("null")},
                                                                {QStringLiteral("idle"), QStringLiteral("yes")}}))
{
    connect(m_mpv.get(), &MpvHandle::propertyChanged, this, [this](const QString &name, const QVariant &value) {
        if (name == QLatin1String("audio-device-list"))
            onList(value);
    });
    askDefaultSink();
    m_mpv->observe(QStringLiteral("audio-device-list"));
}

MpvAudioSession::~MpvAudioSession()
{
    if (m_pactl) {
        // Disconnected first, because the finished handler would otherwise run during the wait and
        // null m_pactl. The wait is capped at 200 ms.
        m_pactl->disconnect(this);
        m_pactl->kill();
        m_pactl->waitForFinished(200);
    }
}

QCoro::Task<> MpvAudioSession::configureForMusic() { co_return; }

QCoro::Task<QList<AudioDevice>> MpvAudioSession::devices()
{
    const QVariant list = m_mpv->property(QStringLiteral("audio-device-list"));
    // An unreadable property is an error, unlike a valid list without devices, which gives an
    // empty result.
    if (!list.isValid())
        throw StateError(QStringLiteral("The sound server lists no devices"));
    co_return parse(list);
}

QList<AudioDevice> MpvAudioSession::parse(const QVariant &list)
{
    QList<AudioDevice> out;
    for (const QVariant &entry : list.toList()) {
        const QVariantMap map = entry.toMap();
        const QString id = map.value(QStringLiteral("name")).toString();
        // "auto" is mpv's entry for automatic choice, not a device.
        if (id.isEmpty() || id == QLatin1String("auto"))
            continue;
        AudioDevice d;
        d.id = id;
        d.name = map.value(QStringLiteral("description")).toString();
        if (d.name.isEmpty())
            d.name = id;
        d.isOutput = true; // mpv lists output devices only
        d.type = id.contains(QLatin1String("bluez"), Qt::CaseInsensitive) ? QStringLiteral("bluetooth") : QStringLiteral("wired");
        out.append(d);
    }
    return out;
}

QString MpvAudioSession::inUse() const
{
    // A device set explicitly in mpv wins; only "auto" or an empty value falls through to the
    // default sink.
    const QString chosen = m_mpv->property(QStringLiteral("audio-device")).toString();
    if (!chosen.isEmpty() && chosen != QLatin1String("auto"))
        return chosen;
    if (m_defaultSink.isEmpty())
        return {};
    // pactl gives the bare sink name while mpv's ids carry a driver prefix such as "pulse/", so
    // the prefix is cut before comparing.
    for (const AudioDevice &d : lastDevices())
        if (serverName(d.id) == m_defaultSink)
            return d.id;
    return {};
}

void MpvAudioSession::onList(const QVariant &list)
{
    // Read before the new list is reported and before pactl is asked again, so it rests on the
    // sink known so far.
    const QString before = inUse();
    reportDevices(parse(list), before);
    askDefaultSink(); // the default may have moved with the change
}

void MpvAudioSession::askDefaultSink()
{
    // One query runs at a time; a request made meanwhile is dropped.
    if (m_pactl)
        return;
    const QString pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (pactl.isEmpty())
        return;
    m_pactl = new QProcess(this);
    connect(m_pactl, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // A failed run keeps the sink learned earlier.
        if (status == QProcess::NormalExit && code == 0)
            m_defaultSink = QString::fromUtf8(m_pactl->readAllStandardOutput()).trimmed();
        // The process is still emitting this signal, so it is deleted later, from the event loop.
        // Nulling the pointer allows the next query.
        m_pactl->deleteLater();
        m_pactl = nullptr;
    });
    connect(m_pactl, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start comes without a finished signal and has to be cleaned up here; after
        // a crash the finished handler does it.
        if (error != QProcess::FailedToStart)
            return;
        qCDebug(lcPlayback) << "The default output could not be asked of the sound server";
        m_pactl->deleteLater();
        m_pactl = nullptr;
    });
    m_pactl->start(pactl, {QStringLiteral("get-default-sink")});
}
