// Remote media servers: the URLs built for their folders and files, the
// list kept in the preferences with passwords in the secure store, and the
// sign-in details the player gets out of band.
#include "domain/local/local_media_item.h"
#include "domain/playback/local_queue_playlist.h"
#include "domain/playback/mpv_media_engine.h"
#include "domain/remote/remote_server.h"
#include "domain/remote/server_store.h"
#include "domain/remote/stream_credentials.h"
#include "manual_scheduler.h"
#include "scripted_media_engine.h"
#include "scripted_secure_store.h"
#include "state/local_player_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QFile>
#include <QtTest>

#include <optional>

using Credentials = RemoteUrl::Credentials;
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
RemoteServer server(const QString &scheme, const QString &host, int port, std::optional<QString> user = std::nullopt,
                    std::optional<QString> password = std::nullopt, const QString &basePath = QString())
{
    RemoteServer s;
    s.id = QStringLiteral("s1");
    s.name = QStringLiteral("NAS");
    s.scheme = scheme;
    s.host = host;
    s.port = port;
    s.user = std::move(user);
    s.password = std::move(password);
    s.basePath = basePath;
    return s;
}

// Runs a task to its end; its failure is thrown here.
template <typename T> T run(QCoro::Task<T> task)
{
    TaskRunner<T> runner(std::move(task));
    if (!runner.wait())
        qFatal("task did not finish");
    if (runner.outcome().error)
        std::rethrow_exception(runner.outcome().error);
    if constexpr (!std::is_void_v<T>)
        return *runner.outcome().value;
}

const std::optional<QString> none = std::nullopt;
} // namespace

class TestRemoteServers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- The server record -------------------------------------------------

    void defaultPortsAndWebdavLike()
    {
        const QList<QPair<QString, int>> ports{{"smb", 445}, {"nfs", 2049}, {"ftp", 21},    {"sftp", 22},
                                               {"http", 80}, {"https", 443}, {"webdav", 80}, {"webdavs", 0}};
        for (const auto &[scheme, port] : ports)
            QCOMPARE(RemoteServer::defaultPort(scheme), port);
        QCOMPARE(RemoteServer::schemes(), (QStringList{"smb", "nfs", "ftp", "sftp", "http", "https", "webdav"}));
        const QStringList webdavLike{"https", "webdav", "webdavs"};
        for (const QString &scheme : RemoteServer::schemes() + QStringList{"webdavs"})
            QCOMPARE(server(scheme, "h", 0).isWebdavLike(), webdavLike.contains(scheme));
        QCOMPARE(RemoteServer::newId(1700000000123456), QStringLiteral("s1700000000123456"));
    }

    // ---- URL builders --------------------------------------------------------

    // Schemes × ports: the port is written unless it is the URL default of
    // the scheme (80 for http, 443 for https, 0 for every other).
    void schemeAndPort_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("url");
        QTest::newRow("smb 0") << "smb" << 0 << "smb://nas/Music";
        QTest::newRow("smb 445") << "smb" << 445 << "smb://nas:445/Music";
        QTest::newRow("smb 1445") << "smb" << 1445 << "smb://nas:1445/Music";
        QTest::newRow("nfs 0") << "nfs" << 0 << "nfs://nas/Music";
        QTest::newRow("nfs 2049") << "nfs" << 2049 << "nfs://nas:2049/Music";
        QTest::newRow("ftp 0") << "ftp" << 0 << "ftp://nas/Music";
        QTest::newRow("ftp 21") << "ftp" << 21 << "ftp://nas:21/Music";
        QTest::newRow("sftp 22") << "sftp" << 22 << "sftp://nas:22/Music";
        QTest::newRow("sftp 2222") << "sftp" << 2222 << "sftp://nas:2222/Music";
        QTest::newRow("http 0") << "http" << 0 << "http://nas:0/Music";
        QTest::newRow("http 80") << "http" << 80 << "http://nas/Music";
        QTest::newRow("http 8080") << "http" << 8080 << "http://nas:8080/Music";
        QTest::newRow("http 443") << "http" << 443 << "http://nas:443/Music";
        QTest::newRow("https 0") << "https" << 0 << "https://nas:0/Music";
        QTest::newRow("https 443") << "https" << 443 << "https://nas/Music";
        QTest::newRow("https 8443") << "https" << 8443 << "https://nas:8443/Music";
        QTest::newRow("https 80") << "https" << 80 << "https://nas:80/Music";
        QTest::newRow("webdav 0") << "webdav" << 0 << "webdav://nas/Music";
        QTest::newRow("webdav 80") << "webdav" << 80 << "webdav://nas:80/Music";
        QTest::newRow("webdavs 443") << "webdavs" << 443 << "webdavs://nas:443/Music";
        QTest::newRow("webdavs 0") << "webdavs" << 0 << "webdavs://nas/Music";
    }
    void schemeAndPort()
    {
        QFETCH(QString, scheme);
        QFETCH(int, port);
        QFETCH(QString, url);
        const RemoteServer s = server(scheme, QStringLiteral("nas"), port, none, none, QStringLiteral("/Music"));
        QCOMPARE(RemoteUrl::serverRootUri(s), url);
        QCOMPARE(RemoteUrl::serverRootUri(s, Credentials::Omit), url);
        QCOMPARE(RemoteUrl::dirFor(none, s), url);
    }

    // User information: encoded as URI components; a password only with a user.
    void userInfo_data()
    {
        QTest::addColumn<std::optional<QString>>("user");
        QTest::addColumn<std::optional<QString>>("password");
        QTest::addColumn<QString>("authority");
        QTest::newRow("none") << none << none << "nas:445";
        QTest::newRow("user") << std::optional<QString>("alice") << none << "alice@nas:445";
        QTest::newRow("user and password")
            << std::optional<QString>("alice") << std::optional<QString>("s3cret") << "alice:s3cret@nas:445";
        QTest::newRow("password alone") << none << std::optional<QString>("s3cret") << "nas:445";
        QTest::newRow("space @ : in both") << std::optional<QString>("a b@c:d") << std::optional<QString>("p w@x:y")
                                           << "a%20b%40c%3Ad:p%20w%40x%3Ay@nas:445";
        QTest::newRow("component marks kept") << std::optional<QString>("-_.!~*'()") << std::optional<QString>("/?#[]&=+$,%")
                                              << "-_.!~*'():%2F%3F%23%5B%5D%26%3D%2B%24%2C%25@nas:445";
        QTest::newRow("utf-8 bytes") << std::optional<QString>(QStringLiteral("jürgen")) << std::optional<QString>(QStringLiteral("€"))
                                     << "j%C3%BCrgen:%E2%82%AC@nas:445";
        QTest::newRow("empty user") << std::optional<QString>("") << none << "@nas:445";
    }
    void userInfo()
    {
        QFETCH(std::optional<QString>, user);
        QFETCH(std::optional<QString>, password);
        QFETCH(QString, authority);
        const RemoteServer s = server("smb", "nas", 445, user, password, "/Music");
        QCOMPARE(RemoteUrl::authority(s), authority);
        QCOMPARE(RemoteUrl::serverRootUri(s), "smb://" + authority + "/Music");
        // The shown form never carries any of it.
        QCOMPARE(RemoteUrl::authority(s, Credentials::Omit), QStringLiteral("nas:445"));
        for (const QString &url : {RemoteUrl::serverRootUri(s, Credentials::Omit), RemoteUrl::dirFor(none, s, Credentials::Omit),
                                   RemoteUrl::entryUrl(s, none, "x.flac", Credentials::Omit),
                                   RemoteUrl::fileUrl("/Music", s, "a/b.mp3", Credentials::Omit)}) {
            QVERIFY2(url.startsWith("smb://nas:445/"), qPrintable(url));
            QVERIFY(!url.contains('@'));
            if (password)
                QVERIFY(!url.contains(*password));
        }
    }

    // Paths: split on "/", empty parts dropped, never decoded, each segment
    // encoded, "." and ".." resolved.
    void paths_data()
    {
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<QString>("url");
        QTest::newRow("base only") << "/Music" << none << "smb://nas/Music";
        QTest::newRow("empty base") << "" << none << "smb://nas";
        QTest::newRow("base /") << "/" << none << "smb://nas";
        QTest::newRow("base without slash") << "share" << none << "smb://nas/share";
        QTest::newRow("base trailing slash") << "/share/" << none << "smb://nas/share";
        QTest::newRow("empty path over base") << "/Music" << std::optional<QString>("") << "smb://nas";
        QTest::newRow("slash path over base") << "/Music" << std::optional<QString>("/") << "smb://nas";
        QTest::newRow("nested") << "/Music" << std::optional<QString>("/Music/Jazz/Live") << "smb://nas/Music/Jazz/Live";
        QTest::newRow("doubled slashes") << "" << std::optional<QString>("//a///b//") << "smb://nas/a/b";
        QTest::newRow("space") << "" << std::optional<QString>("/My Music/Blue Note") << "smb://nas/My%20Music/Blue%20Note";
        QTest::newRow("never decoded") << "" << std::optional<QString>("/a%20b/%2F") << "smb://nas/a%2520b/%252F";
        QTest::newRow("reserved kept") << "" << std::optional<QString>("/a:b@c!$&'()*+,;=") << "smb://nas/a:b@c!$&'()*+,;=";
        QTest::newRow("escaped") << "" << std::optional<QString>("/?#[]\"<>\\^`{|}") << "smb://nas/%3F%23%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D";
        QTest::newRow("utf-8") << "" << std::optional<QString>(QStringLiteral("/Musik/Björk")) << "smb://nas/Musik/Bj%C3%B6rk";
        QTest::newRow("dot") << "" << std::optional<QString>("/a/./b") << "smb://nas/a/b";
        QTest::newRow("dot dot") << "" << std::optional<QString>("/a/b/../c") << "smb://nas/a/c";
        QTest::newRow("dot dot above root") << "" << std::optional<QString>("/../../a") << "smb://nas/a";
        QTest::newRow("ends in dot dot") << "" << std::optional<QString>("/a/b/..") << "smb://nas/a/";
        QTest::newRow("ends in dot") << "" << std::optional<QString>("/a/.") << "smb://nas/a/";
        QTest::newRow("only dot dot") << "" << std::optional<QString>("/a/..") << "smb://nas";
        QTest::newRow("three dots kept") << "" << std::optional<QString>("/.../a") << "smb://nas/.../a";
    }
    void paths()
    {
        QFETCH(QString, basePath);
        QFETCH(std::optional<QString>, path);
        QFETCH(QString, url);
        const RemoteServer s = server("smb", "nas", 0, none, none, basePath);
        QCOMPARE(RemoteUrl::dirFor(path, s), url);
        if (!path)
            QCOMPARE(RemoteUrl::serverRootUri(s), url);
    }

    // The examples: the browser at /Music/Jazz, the entry "Blue Song.flac".
    void entryExamples()
    {
        const std::optional<QString> jazz = QStringLiteral("/Music/Jazz");
        RemoteServer s = server("smb", "nas", 445, none, none, "/Music");
        QCOMPARE(RemoteUrl::entryUrl(s, jazz, "Blue Song.flac"), QStringLiteral("smb://nas:445/Music/Jazz/Blue%20Song.flac"));
        s.port = 0;
        QCOMPARE(RemoteUrl::entryUrl(s, jazz, "Blue Song.flac"), QStringLiteral("smb://nas/Music/Jazz/Blue%20Song.flac"));
        s.user = QStringLiteral("bob smith");
        s.password = QStringLiteral("p@ss");
        QCOMPARE(RemoteUrl::entryUrl(s, jazz, "Blue Song.flac"),
                 QStringLiteral("smb://bob%20smith:p%40ss@nas/Music/Jazz/Blue%20Song.flac"));
        QCOMPARE(RemoteUrl::entryUrl(s, jazz, "Blue Song.flac", Credentials::Omit),
                 QStringLiteral("smb://nas/Music/Jazz/Blue%20Song.flac"));
        s = server("https", "nas", 443, none, none, "/Music");
        QCOMPARE(RemoteUrl::entryUrl(s, jazz, "Blue Song.flac"), QStringLiteral("https://nas/Music/Jazz/Blue%20Song.flac"));
        // No current folder: the base folder. A name holding "/" stays one segment.
        QCOMPARE(RemoteUrl::entryUrl(s, none, "AC/DC.mp3"), QStringLiteral("https://nas/Music/AC%2FDC.mp3"));
        QCOMPARE(RemoteUrl::entryUrl(s, std::optional<QString>(""), "a b"), QStringLiteral("https://nas/a%20b"));
        QCOMPARE(RemoteUrl::entryUrl(s, jazz, ".."), QStringLiteral("https://nas/Music/"));
    }

    void fileUrls_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("url");
        QTest::newRow("flat") << "/Music" << "a.mp3" << "webdav://dav.local/Music/a.mp3";
        QTest::newRow("nested") << "/Music" << "Jazz/Live/a b.mp3" << "webdav://dav.local/Music/Jazz/Live/a%20b.mp3";
        QTest::newRow("empty parts") << "/Music/" << "/Jazz//a.mp3/" << "webdav://dav.local/Music/Jazz/a.mp3";
        QTest::newRow("empty folder") << "" << "a.mp3" << "webdav://dav.local/a.mp3";
        QTest::newRow("dot dot in key") << "/Music" << "../Private/x" << "webdav://dav.local/Private/x";
        QTest::newRow("nothing") << "" << "" << "webdav://dav.local";
    }
    void fileUrls()
    {
        QFETCH(QString, folder);
        QFETCH(QString, relative);
        QFETCH(QString, url);
        const RemoteServer s = server("webdav", "DAV.Local", 0, none, none, "/ignored");
        QCOMPARE(RemoteUrl::fileUrl(folder, s, relative), url);
    }

    // Hosts: lower case; IPv6 addresses in brackets; a host that would change
    // what the URL names is refused.
    void hosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("url"); // empty: refused
        QTest::newRow("lower case") << "NAS.Example.COM" << 0 << "smb://nas.example.com/M";
        QTest::newRow("ipv4") << "192.168.1.20" << 445 << "smb://192.168.1.20:445/M";
        QTest::newRow("ipv6") << "fe80::1" << 0 << "smb://[fe80::1]/M";
        QTest::newRow("ipv6 upper with port") << "2001:DB8::A" << 445 << "smb://[2001:db8::a]:445/M";
        QTest::newRow("ipv6 bracketed") << "[::1]" << 0 << "smb://[::1]/M";
        QTest::newRow("ipv6 zone") << "fe80::1%eth0" << 0 << "smb://[fe80::1%25eth0]/M";
        QTest::newRow("empty") << "" << 0 << "smb:///M";
        QTest::newRow("space escaped") << "my nas" << 0 << "smb://my%20nas/M";
        QTest::newRow("colon") << "nas:445" << 0 << "";
        QTest::newRow("slash") << "nas/share" << 0 << "";
        QTest::newRow("question") << "nas?x" << 0 << "";
        QTest::newRow("hash") << "nas#x" << 0 << "";
        QTest::newRow("open bracket") << "[nas" << 0 << "";
        QTest::newRow("close bracket") << "nas]" << 0 << "";
        QTest::newRow("at") << "evil@nas" << 0 << "";
        QTest::newRow("not ipv6") << "fe80::zz" << 0 << "";
        QTest::newRow("bracketed ipv4") << "[1.2.3.4]" << 0 << "";
    }
    void hosts()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, url);
        const RemoteServer s = server("smb", host, port, QStringLiteral("u"), QStringLiteral("p"), "/M");
        if (url.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(RemoteUrlError, RemoteUrl::serverRootUri(s));
            QVERIFY_THROWS_EXCEPTION(RemoteUrlError, RemoteUrl::dirFor(none, s, Credentials::Omit));
            QVERIFY_THROWS_EXCEPTION(RemoteUrlError, RemoteUrl::entryUrl(s, none, "a"));
            QVERIFY_THROWS_EXCEPTION(RemoteUrlError, RemoteUrl::fileUrl("/", s, "a"));
            QVERIFY_THROWS_EXCEPTION(RemoteUrlError, RemoteUrl::authority(s));
        } else {
            QCOMPARE(RemoteUrl::serverRootUri(s, Credentials::Omit), url);
            QCOMPARE(RemoteUrl::serverRootUri(s), QString(url).replace("smb://", "smb://u:p@"));
        }
    }

    void badPortRefused()
    {
        for (const int port : {-1, 65536}) {
            const RemoteServer s = server("smb", "nas", port);
            QVERIFY_THROWS_EXCEPTION(RemoteUrlError, RemoteUrl::serverRootUri(s));
        }
        QCOMPARE(RemoteUrl::serverRootUri(server("smb", "nas", 65535)), QStringLiteral("smb://nas:65535"));
    }

    void browserPaths()
    {
        QCOMPARE(RemoteUrl::parentPath("/Music/Jazz"), QStringLiteral("/Music"));
        QCOMPARE(RemoteUrl::parentPath("/Music"), QString());
        QCOMPARE(RemoteUrl::parentPath("/Music/"), QStringLiteral("/Music"));
        QCOMPARE(RemoteUrl::parentPath(""), QString());
        QCOMPARE(RemoteUrl::childPath(none, "Jazz"), QStringLiteral("/Jazz"));
        QCOMPARE(RemoteUrl::childPath(std::optional<QString>("/Music"), "Jazz"), QStringLiteral("/Music/Jazz"));
        QCOMPARE(RemoteUrl::childPath(std::optional<QString>("/"), "Jazz"), QStringLiteral("/Jazz"));
        QCOMPARE(RemoteUrl::childPath(std::optional<QString>("/Music/"), "Jazz"), QStringLiteral("/Music/Jazz"));
    }
    // ---- The stored list -------------------------------------------------------

    void storeRoundTrip()
    {
        TestEnvironment env;
        RemoteServer a = server("webdav", "dav.local", 8080, QStringLiteral("alice"), QStringLiteral("pa ss:@"), "/Music");
        a.id = QStringLiteral("s1");
        a.name = QStringLiteral("Home DAV");
        RemoteServer b = server("smb", "nas", 0, none, none, "");
        b.id = QStringLiteral("s2");
        const std::optional<QString> message = run(ServerStore::save({a, b}));
        QVERIFY(!message);
        const QString stored = Preferences::instance().getString(ServerStore::kKey, QString());
        QCOMPARE(stored, QStringLiteral(R"([{"id":"s1","name":"Home DAV","scheme":"webdav","host":"dav.local","port":8080,)"
                                        R"("user":"alice","basePath":"/Music"},{"id":"s2","name":"NAS","scheme":"smb",)"
                                        R"("host":"nas","port":0,"user":null,"basePath":""}])"));
        QVERIFY(!stored.contains("pa ss"));
        const QList<RemoteServer> loaded = run(ServerStore::load([]() { return qint64(1); }));
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(loaded.at(0), a);
        QCOMPARE(loaded.at(1), b);
        // It survives a restart.
        env.reopenPreferences();
        QCOMPARE(run(ServerStore::load({})), (QList<RemoteServer>{a, b}));
    }

    void storeDefaultsForMissingKeys()
    {
        TestEnvironment env;
        Preferences::instance().setString(ServerStore::kKey, QStringLiteral(R"([{},{"port":445.9},{"port":-3.7,"user":null}])"));
        qint64 now = 1000;
        const QList<RemoteServer> loaded = run(ServerStore::load([&now]() { return now++; }));
        QCOMPARE(loaded.size(), 3);
        const RemoteServer &first = loaded.at(0);
        QCOMPARE(first.id, QStringLiteral("s1000"));
        QCOMPARE(first.name, QStringLiteral("Server"));
        QCOMPARE(first.scheme, QStringLiteral("smb"));
        QCOMPARE(first.host, QString());
        QCOMPARE(first.port, 0);
        QCOMPARE(first.user, none);
        QCOMPARE(first.password, none);
        QCOMPARE(first.basePath, QString());
        QCOMPARE(loaded.at(1).id, QStringLiteral("s1001"));
        QCOMPARE(loaded.at(1).port, 445);
        QCOMPARE(loaded.at(2).port, -3);
    }

    // A fault keeps the servers read before it.
    void storeMalformed_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("ids");
        const QString ok = QStringLiteral(R"({"id":"a","host":"nas"})");
        QTest::newRow("not json") << "[{" << QStringList{};
        QTest::newRow("an object") << R"({"id":"a"})" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("no fault") << "[" + ok + "," + QString(ok).replace("\"a\"", "\"b\"") + "]" << QStringList{"a", "b"};
        QTest::newRow("a number among them") << "[" + ok + ",5," + ok + "]" << QStringList{"a"};
        QTest::newRow("port text") << "[" + ok + R"(,{"id":"b","port":"445"}])" << QStringList{"a"};
        QTest::newRow("port huge") << "[" + ok + R"(,{"id":"b","port":1e30}])" << QStringList{"a"};
        QTest::newRow("user number") << "[" + ok + R"(,{"id":"b","user":3}])" << QStringList{"a"};
        QTest::newRow("name list") << "[" + ok + R"(,{"id":"b","name":[]}])" << QStringList{"a"};
        QTest::newRow("password number") << "[" + ok + R"(,{"id":"b","password":7}])" << QStringList{"a"};
        QTest::newRow("first faulty") << R"([{"id":1},)" + ok + "]" << QStringList{};
    }
    void storeMalformed()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, ids);
        TestEnvironment env;
        Preferences::instance().setString(ServerStore::kKey, stored);
        QStringList got;
        for (const RemoteServer &s : run(ServerStore::load({})))
            got.append(s.id);
        QCOMPARE(got, ids);
    }

    // An older form kept the password in the preferences: it is read from
    // there and moved to the secure store by the next save.
    void storeMigratesStoredPassword()
    {
        TestEnvironment env;
        ScriptedSecureStore secure;
        SecureStore::setInstance(&secure);
        run(secure.write(ServerStore::secretKey("a"), QStringLiteral("stale")));
        run(secure.write(ServerStore::secretKey("b"), QStringLiteral("stale")));
        Preferences::instance().setString(
            ServerStore::kKey,
            QStringLiteral(R"([{"id":"a","host":"nas","user":"bob","password":"old pw"},{"id":"b","host":"nas","password":null}])"));
        secure.reads = 0;
        const QList<RemoteServer> loaded = run(ServerStore::load({}));
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(loaded.at(0).password, std::optional<QString>("old pw"));
        QCOMPARE(loaded.at(1).password, none);
        QCOMPARE(secure.reads, 0);
        QVERIFY(!run(ServerStore::save(loaded)));
        const QString stored = Preferences::instance().getString(ServerStore::kKey, QString());
        QVERIFY2(!stored.contains("password") && !stored.contains("old pw"), qPrintable(stored));
        QCOMPARE(run(secure.read(ServerStore::secretKey("a"))), std::optional<QString>("old pw"));
        QVERIFY(!secure.contains(ServerStore::secretKey("b")));
        QCOMPARE(run(ServerStore::load({})), loaded);
        SecureStore::setInstance(&env.secureStore());
    }

    void storeRemovingDeletesSecret()
    {
        TestEnvironment env;
        RemoteServer a = server("smb", "nas", 0, QStringLiteral("u"), QStringLiteral("pa"));
        a.id = QStringLiteral("a");
        RemoteServer b = server("smb", "nas", 0, QStringLiteral("u"), QStringLiteral("pb"));
        b.id = QStringLiteral("b");
        QVERIFY(!run(ServerStore::save({a, b})));
        QVERIFY(env.secureStore().contains(ServerStore::secretKey("b")));
        QVERIFY(!run(ServerStore::save({a}, {QStringLiteral("b")})));
        QVERIFY(!env.secureStore().contains(ServerStore::secretKey("b")));
        QVERIFY(env.secureStore().contains(ServerStore::secretKey("a")));
        // A password cleared in the dialog goes from the store too.
        a.password.reset();
        QVERIFY(!run(ServerStore::save({a})));
        QVERIFY(!env.secureStore().contains(ServerStore::secretKey("a")));
    }

    void storeSecureStoreFailure()
    {
        TestEnvironment env;
        ScriptedSecureStore secure;
        secure.failWrites = true;
        SecureStore::setInstance(&secure);
        RemoteServer a = server("smb", "nas", 0, QStringLiteral("u"), QStringLiteral("hunter2"));
        a.id = QStringLiteral("a");
        a.name = QStringLiteral("Attic NAS");
        RemoteServer b = server("smb", "nas2", 0);
        b.id = QStringLiteral("b");
        const std::optional<QString> message = run(ServerStore::save({a, b}));
        QCOMPARE(message, std::optional<QString>(QStringLiteral(
                              "The password for Attic NAS could not be saved in the system keyring: the keyring refused the "
                              "secret. It is kept until the app closes.")));
        const QString stored = Preferences::instance().getString(ServerStore::kKey, QString());
        QVERIFY(stored.contains("Attic NAS"));
        QVERIFY(!stored.contains("hunter2"));
        env.reopenPreferences();
        QFile file(env.path("preferences.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("hunter2"));
        // Two failures are told in one message.
        b.password = QStringLiteral("x");
        b.name = QStringLiteral("Den");
        QCOMPARE(run(ServerStore::save({a, b})),
                 std::optional<QString>(QStringLiteral("The passwords for Attic NAS, Den could not be saved in the system "
                                                       "keyring: the keyring refused the secret. They are kept until the app closes.")));
        SecureStore::setInstance(&env.secureStore());
    }

    // A keyring that cannot be read at start-up does not cost the stored password.
    void storeUnreadableSecretKept()
    {
        TestEnvironment env;
        ScriptedSecureStore secure;
        SecureStore::setInstance(&secure);
        RemoteServer a = server("smb", "nas", 0, QStringLiteral("u"), QStringLiteral("pw"));
        a.id = QStringLiteral("locked");
        QVERIFY(!run(ServerStore::save({a})));
        secure.failReads = true;
        const QList<RemoteServer> loaded = run(ServerStore::load({}));
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.at(0).password, none);
        QVERIFY(!run(ServerStore::save(loaded)));
        secure.failReads = false;
        QCOMPARE(run(ServerStore::load({})).value(0).password, std::optional<QString>("pw"));
        SecureStore::setInstance(&env.secureStore());
    }

    // ---- Sign-in details for the player ------------------------------------------

    void streamCredentialsForEngineOnly()
    {
        const RemoteServer s = server("https", "dav.local", 443, QStringLiteral("bob smith"), QStringLiteral("p@ss:w"), "/Music");
        const QString shown = RemoteUrl::entryUrl(s, none, "Blue Song.flac", Credentials::Omit);
        QCOMPARE(shown, QStringLiteral("https://dav.local/Music/Blue%20Song.flac"));
        QCOMPARE(StreamCredentials::forEngine(shown), shown);
        StreamCredentials::remember(shown, *s.user, s.password);
        const QString engine = StreamCredentials::forEngine(shown);
        QCOMPARE(engine, RemoteUrl::entryUrl(s, none, "Blue Song.flac"));
        QCOMPARE(engine, QStringLiteral("https://bob%20smith:p%40ss%3Aw@dav.local/Music/Blue%20Song.flac"));

        // The queue keeps the item's URL; the engine gets the signed-in form,
        // and finds its entry again by it.
        const LocalMediaItem item = LocalMediaItem::fromPath(shown);
        QCOMPARE(item.path, shown);
        const LocalMediaItem local = LocalMediaItem::fromPath(QStringLiteral("/music/a.flac"));
        const QList<LocalMediaItem> queue{local, item};
        QCOMPARE(LocalQueuePlaylist::mediaFor(item), engine);
        const LocalQueuePlaylist::Plan plan = LocalQueuePlaylist::forOpen(queue, 1, true, {});
        QCOMPARE(plan.medias.value(1), engine);
        QCOMPARE(LocalQueuePlaylist::queueIndexFor(LocalMediaEngine::Playlist{plan.medias, 1}, queue, {}), std::optional<int>(1));
        QCOMPARE(queue.at(1).path, shown);
        QVERIFY(!queue.at(1).path.contains("ss"));

        // Another user for the same URL replaces the first; forgetting ends it.
        StreamCredentials::remember(shown, QStringLiteral("eve"), none);
        QCOMPARE(StreamCredentials::forEngine(shown), QStringLiteral("https://eve@dav.local/Music/Blue%20Song.flac"));
        StreamCredentials::forget(shown);
        QCOMPARE(StreamCredentials::forEngine(shown), shown);
        QCOMPARE(LocalQueuePlaylist::mediaFor(item), shown);
    }

    // A play through the local player: its queue and current item keep the
    // URL without sign-in details, while the engine opens the signed-in form.
    void playerQueueKeepsUrlWithoutSignIn()
    {
        TestEnvironment env;
        ManualScheduler clock;
        LocalPlayerState player;
        ScriptedEngine *engine = nullptr;
        player.setEngineFactory([&engine]() {
            auto e = std::make_unique<ScriptedEngine>();
            engine = e.get();
            return e;
        });
        const RemoteServer s = server("webdav", "dav.local", 0, QStringLiteral("bob"), QStringLiteral("hunter2"), "/Music");
        const QString shown = RemoteUrl::entryUrl(s, none, "a b.flac", Credentials::Omit);
        StreamCredentials::remember(shown, *s.user, s.password);
        run(player.playFiles({LocalMediaItem::fromPath(shown), LocalMediaItem::fromPath("/music/x.flac")}, 0));
        QVERIFY(engine);
        QCOMPARE(engine->list.medias.value(0), RemoteUrl::entryUrl(s, none, "a b.flac"));
        QVERIFY(engine->list.medias.value(0).contains("hunter2"));
        QVERIFY(player.current());
        QCOMPARE(player.current()->path, shown);
        for (const LocalMediaItem &item : player.queue())
            QVERIFY2(!item.path.contains("hunter2") && !item.path.contains("bob"), qPrintable(item.path));
        StreamCredentials::forget(shown);
    }

    // What the engine says about a stream it cannot open names the URL
    // without the sign-in details it was given.
    void engineErrorsNeverQuoteSignIn_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::newRow("not playable") << "smb://nas/Music/a%20b.flac";
        QTest::newRow("refused") << "http://127.0.0.1:1/Music/a.mp3";
    }
    void engineErrorsNeverQuoteSignIn()
    {
        QFETCH(QString, shown);
        MpvMediaEngine engine({{"ao", "null"}, {"vo", "null"}});
        StreamCredentials::remember(shown, QStringLiteral("bob"), QStringLiteral("hunter2"));
        const QString media = LocalQueuePlaylist::mediaFor(LocalMediaItem::fromPath(shown));
        QVERIFY(media.contains("bob:hunter2@"));
        TaskRunner<void> open(engine.open({media}, 0, true));
        QVERIFY(open.wait(10000));
        StreamCredentials::forget(shown);
        QVERIFY(open.outcome().error);
        const QString text = errorText(open.outcome().error);
        QVERIFY2(text.startsWith("Exception: Cannot open " + shown), qPrintable(text));
        QVERIFY2(!text.contains("hunter2") && !text.contains("bob"), qPrintable(text));
    }

    void withoutSignIn_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("user and password") << "smb://u:p@nas/a" << "smb://nas/a";
        QTest::newRow("user only") << "https://u@nas:8443/a?b#c" << "https://nas:8443/a?b#c";
        QTest::newRow("none") << "https://nas/a@b" << "https://nas/a@b";
        QTest::newRow("escaped at in user") << "smb://a%40b:c%40d@nas" << "smb://nas";
        QTest::newRow("at in query") << "http://nas/x?to=a@b" << "http://nas/x?to=a@b";
        QTest::newRow("local path") << "/home/u@x/a.mp3" << "/home/u@x/a.mp3";
        QTest::newRow("file uri") << "file:///home/u@x/a.mp3" << "file:///home/u@x/a.mp3";
        QTest::newRow("ipv6") << "smb://u:p@[::1]:445/a" << "smb://[::1]:445/a";
    }
    void withoutSignIn()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(StreamCredentials::withoutSignIn(url), shown);
    }
};

QTEST_GUILESS_MAIN(TestRemoteServers)
#include "test_remote_servers.moc"
