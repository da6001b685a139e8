#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// A server a desktop test starts for itself and stops at its end: a private
// D-Bus session bus or a private X display. Nothing of the user's session is
// touched.
class ChildServer {
public:
    // `failure` says why nothing was started; it begins with "Needs" when the
    // program is not installed (the test may skip then).
    static std::unique_ptr<ChildServer> sessionBus(QString *failure = nullptr);
    static std::unique_ptr<ChildServer> display(QString *failure = nullptr);

    ~ChildServer();

    // The bus address ("unix:path=…") or the display name (":N").
    const QString &address() const { return m_address; }
    bool running() const { return m_process.state() == QProcess::Running; }
    void stop();

private:
    ChildServer() = default;
    // Starts `program` and reads its standard output up to the first line.
    static std::unique_ptr<ChildServer> start(const QString &name, const QStringList &arguments,
                                              const QString &prefix, QString *failure);

    QProcess m_process;
    QString m_address;
};
