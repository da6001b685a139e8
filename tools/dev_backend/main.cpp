// calimora-dev-backend: a local stand-in for the backend, for trying the app
// end to end. Not part of the app.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>

// Parses the command line, has the catalogue generate its media, then installs the routes on a
// local HTTP server and enters the event loop. The order matters: media comes first so that
// --prepare-only can exit without opening a port, and the routes are in place before the server
// starts to listen. Exit code 1 means that generating the media or listening failed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("calimora-dev-backend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local development backend for Calimora Music"));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (127.0.0.1)."), QStringLiteral("port"), QStringLiteral("8765"));
    QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Folder for the generated media."), QStringLiteral("dir"),
                                  QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    QCommandLineOption quietOption(QStringLiteral("quiet"), QStringLiteral("Do not log requests."));
    QCommandLineOption prepareOnly(QStringLiteral("prepare-only"), QStringLiteral("Generate the media, then exit."));
    parser.addOptions({portOption, dataOption, quietOption, prepareOnly});
    parser.process(app);

    QTextStream err(stderr);
    const quint16 port = quint16(parser.value(portOption).toUInt());
    // The catalogue needs its base address before the server exists, so the address is built from
    // the requested port and not from what start() returns.
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    DevCatalogue catalogue(QDir(parser.value(dataOption)).absolutePath(), base);
    if (!catalogue.prepareMedia()) {
        err << "calimora-dev-backend: could not generate the catalogue's media (is ffmpeg installed?)\n";
        return 1;
    }
    if (parser.isSet(prepareOnly))
        return 0;

    // Declared after the catalogue and so destroyed before it, because installed routes keep
    // references to the catalogue.
    FakeBackend backend;
    backend.setVerbose(!parser.isSet(quietOption));
    DevRoutes::installAll(backend, catalogue);
    if (backend.start(port) == 0) {
        err << "calimora-dev-backend: cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    err << "calimora-dev-backend: serving " << base << " (media in " << catalogue.dataDir() << ")\n";
    // exec() blocks while the server runs, so without this flush the buffered line could stay
    // unseen until exit.
    err.flush();
    return app.exec();
}
