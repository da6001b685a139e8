#pragma once
#include "platform/scheduler.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <unordered_map>

class QLocalServer;
class QLocalSocket;

// One running program per user and configuration: the first launch listens on
// a local socket in the user's runtime folder (this user only); a later launch
// hands its file arguments to it and leaves. A message is a 32-bit length
// followed by that many bytes: a versioned QDataStream of a QStringList. The
// first instance acknowledges each message it takes with one byte.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        first,     // this process runs the program and now listens
        forwarded, // a running instance took the paths: this process exits
        failed,    // a running instance was found but did not acknowledge
    };

    static constexpr quint32 kVersion = 1;
    static constexpr quint32 kMaxMessageBytes = 1u << 20;
    static constexpr int kMaxPaths = 4096;
    // Later launches heard at once; more are turned away until one is done.
    static constexpr int kMaxSenders = 16;

    explicit SingleInstance(QObject *parent = nullptr);
    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket of this user and configuration root: in the runtime folder
    // (a per-user temporary folder when there is none), named after the user
    // and the configuration root so separate setups do not meet.
    static QString defaultSocketPath();
    // Whether `folder` is this user's alone: created with mode 0700, or found
    // as a real folder (not a link) that this user owns and no one else may
    // enter. One that someone else made first in a shared place fails.
    static bool ownPrivateFolder(const QString &folder);

    // The program's file arguments (argv[0] left out): options are skipped
    // until "--"; URLs stay as they are; paths are made absolute against `cwd`.
    static QStringList fileArguments(const QStringList &arguments, const QString &cwd);

    static QByteArray encode(const QStringList &paths);
    // The paths of one message body; none when it is malformed.
    static std::optional<QStringList> decode(const QByteArray &body);

    // Hands `paths` to a running instance, or becomes the first instance.
    // Blocks for at most `timeoutMs` while talking to a running instance.
    Role claim(const QStringList &paths, int timeoutMs = 5000);

    const QString &socketPath() const { return m_socketPath; }
    bool listening() const;
    // Later launches connected and not yet done with.
    int senders() const { return int(m_idle.size()); }

Q_SIGNALS:
    // A later launch's paths, in its order (possibly none: show the window).
    void pathsReceived(const QStringList &paths);

private:
    bool listen();
    void accept();
    void readFrom(QLocalSocket *socket);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
    // Each sender's time to finish its message.
    std::unordered_map<QLocalSocket *, Timer> m_idle;
};
