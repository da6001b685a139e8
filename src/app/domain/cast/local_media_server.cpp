#include "domain/cast/local_media_server.h"

LocalMediaServer::LocalMediaServer(QString filePath, QString token) : m_filePath(std::move(filePath)), m_token(std::move(token)) {}

LocalMediaServer::~LocalMediaServer()
{
    close();
}

std::unique_ptr<LocalMediaServer> LocalMediaServer::start(const QString &filePath)
{
    Q_UNUSED(filePath);
    return nullptr; // TODO
}

QString LocalMediaServer::url()
{
    return m_url; // TODO
}

quint16 LocalMediaServer::port() const
{
    return 0; // TODO
}

void LocalMediaServer::close() {}
