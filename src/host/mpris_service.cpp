/*
 * Connects the player to the desktop over D-Bus in both directions. publish() stores a state that
 * the adaptors read and signals what changed, while the request methods, called by the adaptors,
 * filter the input and turn it into Qt signals. start() has to succeed in registering the object
 * before anything is signalled on the bus; states published earlier are still stored and can be
 * read afterwards.
 */
#include "mpris_service.h"

#include "mpris_player_adaptor.h"
#include "mpris_root_adaptor.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <cmath>

namespace {
constexpr const char *kPlayerInterface = "org.mpris.MediaPlayer2.Player";
} // namespace

MprisService::MprisService(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_player(new MprisPlayerAdaptor(this))
{
    // No pointer is kept: the QObject parent owns the adaptor, and Qt finds it among the children
    // when the object is registered.
    new MprisRootAdaptor(this);
}

MprisService::~MprisService()
{
    if (!m_registered)
        return;
    m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
    if (!m_serviceName.isEmpty())
        m_bus.unregisterService(m_serviceName);
}

bool MprisService::start()
{
    if (!m_bus.isConnected())
        return false;
    if (!m_bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors)) {
        qCDebug(lcDesktop) << "Media player object not registered:" << m_bus.lastError().message();
        return false;
    }
    // Set before the name is claimed, so the destructor unregisters the object even if both names
    // are refused.
    m_registered = true;
    QString name = QString::fromLatin1(kServiceName);
    if (!m_bus.registerService(name)) {
        // Another copy holds the plain name: MPRIS lets each instance add its own suffix.
        name += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!m_bus.registerService(name)) {
            qCDebug(lcDesktop) << "Media player name not registered:" << m_bus.lastError().message();
            return false;
        }
    }
    m_serviceName = name;
    return true;
}

void MprisService::publish(const MprisState &state)
{
    // The comparisons need the old m_state, so it is replaced only after them. A change of
    // position alone adds nothing here and sends no signal.
    QVariantMap changed;
    if (state.playbackStatus != m_state.playbackStatus)
        changed.insert(QStringLiteral("PlaybackStatus"), state.playbackStatus);
    if (!state.sameMetadata(m_state))
        changed.insert(QStringLiteral("Metadata"), state.metadata());
    if (state.volume != m_state.volume)
        changed.insert(QStringLiteral("Volume"), state.volume);
    m_state = state;
    if (changed.isEmpty() || !m_registered)
        return;
    // Built by hand because Qt does not send PropertiesChanged for adaptor properties by itself.
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    m_bus.send(signal);
}

void MprisService::announceSeek(qint64 positionUs)
{
    // Stored before the signal, so a client that reads Position in answer to it gets the new
    // value.
    m_state.positionUs = positionUs;
    if (m_registered)
        Q_EMIT m_player->Seeked(positionUs);
}

void MprisService::requestCommand(const QString &method, const QVariantMap &arguments)
{
    Q_EMIT commandRequested(method, arguments);
}

void MprisService::requestSeek(qint64 offsetUs)
{
    Q_EMIT seekRequested(offsetUs);
}

void MprisService::requestPosition(const QString &trackId, qint64 positionUs)
{
    // MPRIS: a stale track id, a negative position or one past the end is ignored.
    if (trackId != m_state.trackId || trackId == QLatin1String(MprisState::kNoTrack) || positionUs < 0)
        return;
    // A length of 0 sets no upper limit, so any position from 0 up passes.
    if (m_state.lengthUs > 0 && positionUs > m_state.lengthUs)
        return;
    Q_EMIT positionRequested(positionUs);
}

void MprisService::requestVolume(double volume)
{
    // NaN fails both comparisons below and would pass through the clamp unchanged.
    if (std::isnan(volume))
        return;
    Q_EMIT volumeRequested(volume < 0 ? 0.0 : (volume > 1 ? 1.0 : volume));
}

void MprisService::requestRaise()
{
    Q_EMIT raiseRequested();
}
