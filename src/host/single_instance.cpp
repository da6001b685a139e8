/*
 * Lets one running program per user and configuration take the file arguments of later launches
 * over a local socket. claim() first tries to connect: if an instance acknowledges the paths, this
 * launch has forwarded them, and if nobody is there, it starts listening itself. On the listening
 * side, accept() limits and times the senders, and readFrom() gathers bytes until a whole message
 * is there, acknowledges it and emits the paths. Both sides share one format, a length followed by
 * a versioned body, so encode(), decode() and readFrom() have to change together.
 */
#include "single_instance.h"

#include "platform/log.h"
#include "platform/scheduler.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QPointer>
#include <QUrl>
#include <QtEndian>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr char kAck = 'k';
constexpr int kLengthBytes = 4;
// A sender that says nothing more is dropped after this long.
constexpr int kIdleMs = 5000;
const char *const kBuffer = "clmBuffer";

QString userName()
{
    return QString::number(::getuid());
}

} // namespace

// Creates the folder or accepts an existing one, then checks what is really there. lstat does not
// follow a symbolic link, so a link fails the directory test. The mask demands no rights for group
// or others: mode 0700 passes, 0750 leaves 050 and fails.
bool SingleInstance::ownPrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

SingleInstance::SingleInstance(QObject *parent) : SingleInstance(defaultSocketPath(), parent) {}

SingleInstance::SingleInstance(QString socketPath, QObject *parent) : QObject(parent), m_socketPath(std::move(socketPath))
{
}

SingleInstance::~SingleInstance()
{
    // Closing removes the socket file; the senders still connected go with
    // the server, while their time-outs are still here to be dropped.
    delete m_server;
}

QString SingleInstance::defaultSocketPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::temp().filePath(QStringLiteral("calimora-%1").arg(userName()));
        if (!ownPrivateFolder(folder)) {
            qCWarning(lcDesktop) << "The folder for the instance socket is not this user's own; each launch runs on its own";
            return {};
        }
    }
    const QString configRoot = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The configuration root is part of the key, so the same user with another root gets another
    // socket and a separate instance. Sixteen hex digits of the hash keep the name short, as
    // socket paths have a small length limit.
    const QByteArray key = (userName() + QLatin1Char('\n') + configRoot).toUtf8();
    const QString tag = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
    return QDir(folder).filePath(QStringLiteral("calimora-music-%1.sock").arg(tag));
}

QStringList SingleInstance::fileArguments(const QStringList &arguments, const QString &cwd)
{
    QStringList paths;
    bool options = true;
    const QDir base(cwd);
    // Starts at 1 because the first argument is the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument.isEmpty())
            continue;
        // After "--", a name that starts with a dash counts as a file: "-a.flac" alone is skipped,
        // but "-- -a.flac" gives a path.
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (options && argument.startsWith(QLatin1Char('-')))
            continue;
        const QUrl url(argument, QUrl::StrictMode);
        // Both tests are needed: "song:live.mp3" parses as a URL with the scheme "song" but has no
        // "://", so it is treated as a file name.
        if (url.isValid() && url.scheme().size() > 1 && argument.contains(QLatin1String("://"))) {
            paths << argument;
            continue;
        }
        // Made absolute here because the receiving instance may have another working directory.
        // From /home/u/Music, "../a.flac" becomes /home/u/a.flac.
        paths << QDir::cleanPath(base.absoluteFilePath(argument));
    }
    return paths;
}

QByteArray SingleInstance::encode(const QStringList &paths)
{
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        // Fixed on both sides, so two launches built with different Qt versions still read the
        // same format.
        out.setVersion(QDataStream::Qt_6_4);
        out << kVersion << paths;
    }
    QByteArray message(kLengthBytes, Qt::Uninitialized);
    // The length counts the body without these four bytes. An empty list has a body of 8 bytes,
    // the version and a count of 0, and a message of 12.
    qToBigEndian<quint32>(quint32(body.size()), message.data());
    return message + body;
}

std::optional<QStringList> SingleInstance::decode(const QByteArray &body)
{
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 version = 0;
    in >> version;
    if (in.status() != QDataStream::Ok || version != kVersion)
        return std::nullopt;
    // The list's count is read first: refuse a count the body cannot hold
    // before QDataStream reserves room for it.
    quint32 count = 0;
    {
        // Reads from a copy past the version, so the main stream still stands before the count for
        // the full read.
        QDataStream peek(body.mid(sizeof(quint32)));
        peek >> count;
        if (peek.status() != QDataStream::Ok || count > quint32(kMaxPaths))
            return std::nullopt;
    }
    QStringList paths;
    in >> paths;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return paths;
}

SingleInstance::Role SingleInstance::claim(const QStringList &paths, int timeoutMs)
{
    // No private place for the socket: never hand files to whoever might
    // listen there; this launch runs on its own.
    if (m_socketPath.isEmpty())
        return Role::first;
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (socket.waitForConnected(timeoutMs)) {
        socket.write(encode(paths));
        QElapsedTimer waited;
        waited.start();
        socket.waitForBytesWritten(timeoutMs);
        QByteArray reply;
        while (reply.isEmpty() && waited.elapsed() < timeoutMs) {
            // Writing and waiting share one time limit: if 300 of 1000 ms are used, 700 remain.
            // The minimum of 1 matters because a negative wait would mean waiting without end.
            if (!socket.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - waited.elapsed()))))
                break;
            reply += socket.readAll();
        }
        if (!reply.isEmpty() && reply.at(0) == kAck)
            return Role::forwarded;
        qCWarning(lcDesktop) << "The running instance did not take the files";
        return Role::failed;
    }
    // A socket that answers nothing in time may still be a busy instance's:
    // it is left alone, and this launch runs on its own.
    const QLocalSocket::LocalSocketError error = socket.error();
    // These two errors mean that no socket file exists or that nobody listens on it. Only then may
    // listen() remove the file.
    if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError) {
        qCWarning(lcDesktop) << "The running instance did not answer; this launch runs on its own";
        return Role::first;
    }
    // Nobody listens: a socket left by a program that ended is removed and
    // this launch runs the program.
    if (!listen())
        qCWarning(lcDesktop) << "Could not listen for later launches; each launch runs on its own";
    return Role::first;
}

bool SingleInstance::listening() const { return m_server && m_server->isListening(); }

bool SingleInstance::listen()
{
    // A leftover socket file would make listening fail even though no program holds it any more.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    // Has to be set before listen(), which applies the access rights when it creates the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        qCDebug(lcDesktop) << "Listening on the instance socket failed:" << m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    // One newConnection signal can stand for several waiting senders, so the queue is emptied.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_idle.size() >= size_t(kMaxSenders)) {
            // Each sender may hold a message's worth of memory: a flood is cut off.
            qCDebug(lcDesktop) << "Turned away a later launch: too many at once";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { readFrom(socket); });
        // Frees the sender's place in the count once its socket is gone.
        connect(socket, &QObject::destroyed, this, [this, socket]() { m_idle.erase(socket); });
        QPointer<QLocalSocket> guard(socket);
        m_idle.insert_or_assign(socket, Scheduler::instance().singleShot(kIdleMs, [guard]() {
            if (guard)
                guard->abort();
        }));
        // Bytes may have arrived before readyRead was connected, and no new signal would announce
        // them.
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    // A message can arrive in pieces, so the part read so far is kept on the socket. If the header
    // says 20 and 12 body bytes are there, it waits; at 20 it decodes.
    QByteArray buffer = socket->property(kBuffer).toByteArray() + socket->readAll();
    // No acknowledgement is sent, so claim() at the other end returns failed. Aborting also leads
    // to the socket's deletion through its disconnected signal.
    auto drop = [socket](const char *why) {
        qCDebug(lcDesktop) << "Dropped a message from a later launch:" << why;
        socket->setProperty(kBuffer, QVariant());
        socket->abort();
    };
    if (buffer.size() < kLengthBytes) {
        socket->setProperty(kBuffer, buffer);
        return;
    }
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    // Checked as soon as the length is known, before more of the body is gathered.
    if (length > kMaxMessageBytes)
        return drop("too large");
    if (quint32(buffer.size() - kLengthBytes) < length) {
        socket->setProperty(kBuffer, buffer);
        return;
    }
    if (quint32(buffer.size() - kLengthBytes) > length)
        return drop("trailing bytes");
    const std::optional<QStringList> paths = decode(buffer.mid(kLengthBytes));
    if (!paths)
        return drop("malformed");
    socket->setProperty(kBuffer, QVariant());
    // The acknowledgement goes out before the paths are emitted, so the other launch does not wait
    // for the handlers to finish.
    socket->write(QByteArray(1, kAck));
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT pathsReceived(*paths);
}
