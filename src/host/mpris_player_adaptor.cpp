/*
 * Passes D-Bus calls on to the service and answers property reads from the state the service last
 * stored. It keeps no playback data of its own, so a command changes what is read here only after
 * the service's state has been updated.
 */
#include "mpris_player_adaptor.h"

#include "mpris_service.h"

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService *service) : QDBusAbstractAdaptor(service), m_service(service) {}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return m_service->state().playbackStatus;
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return m_service->state().metadata();
}

double MprisPlayerAdaptor::volume() const
{
    return m_service->state().volume;
}

// Only asks for the change; the property keeps its old value until a new state is published.
void MprisPlayerAdaptor::setVolume(double volume)
{
    m_service->requestVolume(volume);
}

qlonglong MprisPlayerAdaptor::position() const
{
    return m_service->state().positionUs;
}

void MprisPlayerAdaptor::Next()
{
    m_service->requestCommand(QStringLiteral("next"));
}

void MprisPlayerAdaptor::Previous()
{
    m_service->requestCommand(QStringLiteral("previous"));
}

void MprisPlayerAdaptor::Pause()
{
    m_service->requestCommand(QStringLiteral("pause"));
}

void MprisPlayerAdaptor::PlayPause()
{
    m_service->requestCommand(QStringLiteral("playPause"));
}

void MprisPlayerAdaptor::Stop()
{
    m_service->requestCommand(QStringLiteral("stop"));
}

void MprisPlayerAdaptor::Play()
{
    m_service->requestCommand(QStringLiteral("play"));
}

// The offset is relative and in microseconds, so -5000000 asks for five seconds back.
void MprisPlayerAdaptor::Seek(qlonglong Offset)
{
    m_service->requestSeek(Offset);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &TrackId, qlonglong Position)
{
    m_service->requestPosition(TrackId.path(), Position);
}

void MprisPlayerAdaptor::OpenUri(const QString &)
{
    // No URI schemes are offered (SupportedUriSchemes is empty).
}
