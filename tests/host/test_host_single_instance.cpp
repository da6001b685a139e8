/*
 * Checks how a second launch hands its files to the one already running over a local socket.
 * claim() makes a SingleInstance the first, which listens and emits pathsReceived, or makes it
 * forward its paths and wait for the answer. A message is a four-byte length followed by a version
 * and a list of paths, and a good one is answered with "k". The first instance lives in the test's
 * thread and needs its event loop, so blocking senders run on another thread through
 * whileServing(). The last test does the same with two real processes.
 */
#include "single_instance.h"

#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Runs `work` on another thread while this one keeps the event loop turning,
// so the first instance, in this thread, can answer.
template<typename T>
T whileServing(std::function<T()> work)
{
    // launch::async forces a thread of its own; a deferred task would run only in get(), with
    // nobody serving it.
    std::future<T> result = std::async(std::launch::async, std::move(work));
    QElapsedTimer waited;
    waited.start();
    // Polls without blocking and serves events in between. After ten seconds it stops serving, and
    // get() then waits for the work, which ends by its own timeouts.
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return result.get();
}

// Sends raw bytes; returns what came back before the other end closed.
QByteArray sendRaw(const QString &path, const QByteArray &bytes)
{
    // Made inside the worker, which has no event loop; that is why each step uses a blocking
    // waitFor call.
    QLocalSocket socket;
    socket.connectToServer(path);
    // A text of its own, so a failed connection is not taken for an empty reply, which means a
    // dropped message.
    if (!socket.waitForConnected(3000))
        return "not connected";
    socket.write(bytes);
    socket.waitForBytesWritten(3000);
    QByteArray reply;
    // The wait fails when the other end closes, and also after three seconds of silence, so the
    // two give the same result.
    while (socket.waitForReadyRead(3000))
        reply += socket.readAll();
    return reply;
}

// The length is given apart from the body so that tests can announce a wrong one. framed("abc", 3)
// gives the bytes 00 00 00 03 and then "abc".
QByteArray framed(const QByteArray &body, quint32 length)
{
    QByteArray message(4, Qt::Uninitialized);
    qToBigEndian<quint32>(length, message.data());
    return message + body;
}

// Builds a message body by hand, so that a test can choose a version that encode() would not
// write. The stream version is pinned because the byte layout depends on it.
QByteArray body(quint32 version, const QStringList &paths)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << version << paths;
    return bytes;
}
} // namespace

class HostSingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // One test object serves the whole class, so its tests share this path and each has to cope
    // with what the one before left there.
    QString socketPath() const { return dir.filePath(QStringLiteral("instance.sock")); }

private Q_SLOTS:
    void fileArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        // The program name is dropped. "../up/b.mp3" is joined to /home/u/music and tidied to
        // /home/u/up/b.mp3.
        QTest::newRow("relative and absolute")
            << QStringList{"prog", "a.flac", "../up/b.mp3", "/abs/c d.ogg"}
            << QStringList{"/home/u/music/a.flac", "/home/u/up/b.mp3", "/abs/c d.ogg"};
        QTest::newRow("urls as they are") << QStringList{"prog", "https://x.example/s?t=1", "file:///m/a%20b.flac"}
                                          << QStringList{"https://x.example/s?t=1", "file:///m/a%20b.flac"};
        // The first "--" ends the options and is dropped; after it "-odd.mp3" and even a second
        // "--" are file names.
        QTest::newRow("options skipped until --") << QStringList{"prog", "--verbose", "-x", "--", "-odd.mp3", "--"}
                                                  << QStringList{"/home/u/music/-odd.mp3", "/home/u/music/--"};
        QTest::newRow("shell text is only a name") << QStringList{"prog", "$(rm -rf ~);.mp3", "a b|c"}
                                                   << QStringList{"/home/u/music/$(rm -rf ~);.mp3", "/home/u/music/a b|c"};
        QTest::newRow("none") << QStringList{"prog"} << QStringList{};
    }

    void fileArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        // The folder is passed in, so the result does not hang on where the test runs, and none of
        // the files has to exist.
        QCOMPARE(SingleInstance::fileArguments(arguments, QStringLiteral("/home/u/music")), expected);
    }

    void messagesRoundTrip()
    {
        const QStringList paths{"/a/ü.flac", "", "https://x/y"};
        const QByteArray message = SingleInstance::encode(paths);
        // The length counts the body alone, so it is four less than the whole message; decode()
        // likewise takes the body without it.
        QCOMPARE(qFromBigEndian<quint32>(message.constData()), quint32(message.size() - 4));
        QCOMPARE(SingleInstance::decode(message.mid(4)), std::optional<QStringList>(paths));
        // Another version, a byte too many, three too few and nothing at all: each gives no list,
        // not a partial one.
        QVERIFY(!SingleInstance::decode(body(2, paths)));
        QVERIFY(!SingleInstance::decode(body(1, paths) + "x"));
        QVERIFY(!SingleInstance::decode(body(1, paths).chopped(3)));
        QVERIFY(!SingleInstance::decode(QByteArray()));
    }

    void theSecondLaunchHandsItsPathsToTheFirst()
    {
        SingleInstance first(socketPath());
        QCOMPARE(first.claim({}), SingleInstance::Role::first);
        QVERIFY(first.listening());
        // No read or write right for group or others on the socket file.
        QVERIFY((QFile::permissions(socketPath()) & (QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                       QFileDevice::ReadGroup | QFileDevice::WriteGroup)) == 0);
        QSignalSpy received(&first, &SingleInstance::pathsReceived);

        const QStringList paths{"/m/one.flac", "/m/two.flac", "/m/three.flac"};
        // The second instance is built and used on the worker thread. Its claim() blocks until the
        // first answers, which would never happen if both ran in this thread.
        const SingleInstance::Role role = whileServing<SingleInstance::Role>([this, paths]() {
            SingleInstance second(socketPath());
            return second.claim(paths, 5000);
        });
        QCOMPARE(role, SingleInstance::Role::forwarded);
        // Three paths, one signal: the list travels whole.
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toStringList(), paths);
    }

    void aStaleSocketIsTakenOver()
    {
        // A socket file nobody listens on, as a crashed program leaves it.
        const QByteArray path = QFile::encodeName(socketPath());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path is cut to fit sun_path and always ended with a null, so a longer temporary path
        // would bind elsewhere; the checks below would notice.
        qstrncpy(address.sun_path, path.constData(), sizeof(address.sun_path));
        // bind() creates the file and close() leaves it. Without listen(), a connection to it is
        // refused.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFile::exists(socketPath()));

        SingleInstance launch(socketPath());
        // Paths were given, yet there is nobody to take them, so this launch becomes the first and
        // replaces the file.
        QCOMPARE(launch.claim({"/m/a.flac"}, 2000), SingleInstance::Role::first);
        QVERIFY(launch.listening());
    }

    void badMessagesAreDropped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = body(SingleInstance::kVersion, {"/m/a.flac"});
        // One byte over the limit is announced but only 16 are sent, so the length alone has to
        // get it dropped.
        QTest::newRow("oversize") << framed(QByteArray(16, 'x'), SingleInstance::kMaxMessageBytes + 1);
        QTest::newRow("garbage") << framed(QByteArray(12, '\xff'), 12);
        QTest::newRow("other version") << framed(body(7, {"/m/a.flac"}), quint32(body(7, {"/m/a.flac"}).size()));
        // The announced length covers the good body only; the "zz" after it spoils the message.
        QTest::newRow("trailing bytes") << framed(good + "zz", quint32(good.size()));
        // Eight bytes as announced: version 1, then a count of 0xffffff00 paths, over four
        // billion, with none following. The count must not be believed before the data is there.
        QTest::newRow("huge count") << framed(QByteArray::fromHex("00000001ffffff00"), 8);
    }

    void badMessagesAreDropped()
    {
        QFETCH(QByteArray, bytes);
        SingleInstance first(socketPath());
        QCOMPARE(first.claim({}), SingleInstance::Role::first);
        QSignalSpy received(&first, &SingleInstance::pathsReceived);
        const QByteArray reply = whileServing<QByteArray>([this, bytes]() { return sendRaw(socketPath(), bytes); });
        // Empty means connected and closed without "k"; a failed connection would read "not
        // connected".
        QCOMPARE(reply, QByteArray());
        QCOMPARE(received.count(), 0);
        // The instance still takes a good message afterwards.
        const QByteArray ack = whileServing<QByteArray>(
            [this]() { return sendRaw(socketPath(), SingleInstance::encode({"/m/b.flac"})); });
        QCOMPARE(ack, QByteArray("k"));
        QCOMPARE(received.count(), 1);
    }

    void aFloodOfSilentSendersIsCutOff()
    {
        SingleInstance first(socketPath());
        QCOMPARE(first.claim({}), SingleInstance::Role::first);
        QSignalSpy received(&first, &SingleInstance::pathsReceived);
        // Senders that connect, announce a large message and say no more.
        const QByteArray path = QFile::encodeName(socketPath());
        // Exactly the largest length allowed, so the message is not refused for its size and the
        // instance has to wait for the rest.
        const QByteArray header = framed({}, SingleInstance::kMaxMessageBytes);
        std::vector<int> fds;
        for (int i = 0; i < SingleInstance::kMaxSenders + 8; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            QVERIFY(fd >= 0);
            fds.push_back(fd);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            qstrncpy(address.sun_path, path.constData(), sizeof(address.sun_path));
            // This thread accepts nobody during the loop. The kernel completes the connections
            // from the listening queue, which has to hold all kMaxSenders + 8 of them.
            QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
            QCOMPARE(::write(fd, header.constData(), size_t(header.size())), ssize_t(header.size()));
        }
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Checked after every pass, since the limit has to hold while the senders are coming
            // in and not only at the end.
            QVERIFY(first.senders() <= SingleInstance::kMaxSenders);
        }
        QCOMPARE(first.senders(), SingleInstance::kMaxSenders);
        // Closes the test's own ends, including those of the eight senders that were cut off.
        for (int fd : fds)
            ::close(fd);
        // The instance learns of the closed ends through events, so this waits with the loop
        // turning.
        QTRY_COMPARE(first.senders(), 0);
        // Once they are gone, a later launch is heard again.
        const QByteArray ack = whileServing<QByteArray>(
            [this]() { return sendRaw(socketPath(), SingleInstance::encode({"/m/b.flac"})); });
        QCOMPARE(ack, QByteArray("k"));
        QCOMPARE(received.count(), 1);
    }

    // The socket's folder in a shared place must be this user's alone, or
    // files would be handed to whoever made it first.
    void theSocketFolderIsPrivate()
    {
        const QString fresh = dir.filePath(QStringLiteral("fresh"));
        // The folder is not there yet, so the call has to make it.
        QVERIFY(SingleInstance::ownPrivateFolder(fresh));
        QCOMPARE(QFileInfo(fresh).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), QFile::Permissions());
        QVERIFY(SingleInstance::ownPrivateFolder(fresh)); // found again

        const QString open = dir.filePath(QStringLiteral("open"));
        QVERIFY(QDir().mkpath(open));
        // Others may list and enter this one, so it is refused even though this user owns it.
        QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        QVERIFY(!SingleInstance::ownPrivateFolder(open));

        const QString link = dir.filePath(QStringLiteral("link"));
        // The link leads to the folder accepted above, so it is refused for being a link.
        QVERIFY(QFile::link(fresh, link));
        QVERIFY(!SingleInstance::ownPrivateFolder(link));

        // Without a private folder a launch never hands its files on.
        SingleInstance nowhere(QString{});
        // The launch still counts as first and can go on as usual; it just does not listen, so
        // role and listening() have to be asked separately.
        QCOMPARE(nowhere.claim({QStringLiteral("/m/a.flac")}, 200), SingleInstance::Role::first);
        QVERIFY(!nowhere.listening());
    }

    void socketsDifferPerConfigurationRoot()
    {
        QTemporaryDir other;
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        const QString mine = SingleInstance::defaultSocketPath();
        qputenv("XDG_CONFIG_HOME", other.path().toUtf8());
        const QString theirs = SingleInstance::defaultSocketPath();
        qputenv("XDG_CONFIG_HOME", saved);
        QVERIFY(mine != theirs);
        // The folder is the same for both; the configuration root changes only the file name.
        QCOMPARE(QFileInfo(mine).dir(), QFileInfo(theirs).dir());
    }

    // Two real launches: the second hands its three files to the first and
    // exits; the first forwards them to the app as one "openPaths".
    void twoRealLaunches()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        for (const char *folder : {"config", "runtime", "data", "cache", "work"})
            QVERIFY(QDir(home.path()).mkpath(QString::fromLatin1(folder)));
        // The XDG rules want the runtime folder open to its owner alone.
        QFile::setPermissions(home.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("CLM_GLOBAL_HOTKEYS", "none");
        // Nothing listens on that port, so the program's requests fail at once on this machine.
        env.insert("CLM_API_BASE", QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
        // The test follows the first program by its log, so the info lines of this category have
        // to be on.
        env.insert("QT_LOGGING_RULES", "qt.qpa.*=false;calimora.desktop.info=true");
        env.remove("DBUS_SESSION_BUS_ADDRESS");

        QProcess first;
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.setWorkingDirectory(home.filePath("work"));
        first.start(QStringLiteral(CLM_HOST_PROGRAM), {});
        QVERIFY(first.waitForStarted());

        // The socket it listens on, found as it finds it.
        const QString socket = socketFor(home);
        // The second launch must wait for this: started earlier, it could become the first itself
        // and never exit.
        QTRY_VERIFY_WITH_TIMEOUT(listening(socket), 30000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.setWorkingDirectory(home.filePath("work"));
        // Neither launch needs these files to exist; the two relative names are taken from the
        // "work" folder.
        second.start(QStringLiteral(CLM_HOST_PROGRAM), {"one.flac", "/elsewhere/two.mp3", "sub/three.ogg"});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        QByteArray log;
        // The condition runs anew on each try and readAll() empties the buffer, so the output is
        // added up and not replaced.
        QTRY_VERIFY_WITH_TIMEOUT((log += first.readAll()).contains("Forwarding openPaths"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(first.state() == QProcess::Running, 100);
        // Takes in what was written since, so that a second forwarding line would be counted
        // below.
        log += first.readAll();
        QCOMPARE(log.count("Forwarding openPaths"), 1);
        QVERIFY2(log.contains("Forwarding openPaths to the app: one.flac, two.mp3, three.ogg"), log.constData());
        QVERIFY(!log.contains("/elsewhere")); // file names only

        first.terminate();
        // A program that does not end when asked is killed, so it does not outlive the temporary
        // home.
        if (!first.waitForFinished(10000)) {
            first.kill();
            first.waitForFinished(5000);
        }
    }

private:
    // Port 0 lets the system pick a free one.
    static int unusedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort(); // closed again when the probe goes
    }

    // Works out the path in this process by setting the two variables the programs will get, then
    // putting them back. They have to match the ones in the test's environment, or the wrong
    // socket is watched.
    static QString socketFor(const QTemporaryDir &home)
    {
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        qputenv("XDG_RUNTIME_DIR", home.filePath("runtime").toUtf8());
        const QString path = SingleInstance::defaultSocketPath();
        auto restore = [](const char *name, const QByteArray &value) {
            // qgetenv() gives a null array for an unset variable and an empty one for a variable
            // set to nothing; the two are restored differently.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        restore("XDG_CONFIG_HOME", config);
        restore("XDG_RUNTIME_DIR", runtime);
        return path;
    }

    // The file alone proves nothing, as a stale socket shows, so a connection is tried. It is
    // dropped without a message, and the short wait suits a check that is repeated.
    static bool listening(const QString &path)
    {
        if (!QFile::exists(path))
            return false;
        QLocalSocket probe;
        probe.connectToServer(path);
        const bool up = probe.waitForConnected(200);
        probe.abort();
        return up;
    }
};

QTEST_MAIN(HostSingleInstanceTest)
#include "test_host_single_instance.moc"
