/*
 * Launches a helper program as a child process and takes its address from the first line it
 * prints. The two factories differ in program, arguments and address prefix, and both go through
 * one blocking start routine that hands back either a server or null with a reason. The returned
 * object owns the process, so dropping it ends the server.
 */
#include "child_servers.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

std::unique_ptr<ChildServer> ChildServer::sessionBus(QString *failure)
{
    return start(QStringLiteral("dbus-daemon"),
                 {"--session", "--nofork", "--print-address=1", "--address=unix:tmpdir=/tmp"}, QString(), failure);
}

std::unique_ptr<ChildServer> ChildServer::display(QString *failure)
{
    // Xvfb picks a free display number and writes it when it accepts
    // connections. Without -noreset it starts itself over whenever its last
    // client leaves, and a test that connects just then is refused.
    return start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "800x600x24"},
                 QStringLiteral(":"), failure);
}

std::unique_ptr<ChildServer> ChildServer::start(const QString &name, const QStringList &arguments,
                                                const QString &prefix, QString *failure)
{
    auto fail = [failure](const QString &why) {
        if (failure)
            *failure = why;
        return std::unique_ptr<ChildServer>();
    };
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty())
        return fail(QStringLiteral("Needs %1 (scripts/setup installs it)").arg(name));
    std::unique_ptr<ChildServer> server(new ChildServer);
    server->m_process.setProcessChannelMode(QProcess::SeparateChannels);
    server->m_process.start(program, arguments);
    if (!server->m_process.waitForStarted(10000))
        return fail(QStringLiteral("%1 did not start").arg(name));
    QDeadlineTimer deadline(20000);
    QByteArray out;
    // The line can arrive in pieces, so output is gathered until a newline shows up. Waiting in
    // half-second slices lets an exit of the program be noticed long before the 20 seconds are
    // over.
    while (!out.contains('\n') && !deadline.hasExpired()) {
        if (server->m_process.waitForReadyRead(500))
            out += server->m_process.readAllStandardOutput();
        if (server->m_process.state() != QProcess::Running)
            return fail(QStringLiteral("%1 ended early").arg(name));
    }
    if (!out.contains('\n'))
        return fail(QStringLiteral("%1 gave no address").arg(name));
    // For the display, the output "99\n" with the prefix ":" becomes ":99".
    server->m_address = prefix + QString::fromUtf8(out.left(out.indexOf('\n')).trimmed());
    return server;
}

ChildServer::~ChildServer()
{
    stop();
}

void ChildServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks first and kills after five seconds; the last wait lets the process end before m_process
    // is destroyed.
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}
