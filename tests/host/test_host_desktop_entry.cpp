/*
 * Reads the shipped desktop entry as plain text and compares it with what the program is and can
 * open. One test pins fixed values; the other takes the extensions of the local player through the
 * system's MIME database and expects the resulting types in the entry. Its outcome therefore
 * depends on the MIME database of the machine it runs on.
 */
#include "domain/local/local_file_access.h"

#include <QMimeDatabase>
#include <QSettings>
#include <QtTest>

// The desktop entry offers the program for the audio and video types the
// local player opens.
class HostDesktopEntryTest : public QObject {
    Q_OBJECT

    static QString entryPath() { return QStringLiteral(QT_TESTCASE_SOURCEDIR "/../assets/desktop/calimora-music.desktop"); }

    // Gives the rest of the first line that starts with the key and '='. The '=' keeps "Name" from
    // matching "Name[de]=". Groups are not told apart, and a missing file or key gives an empty
    // string.
    static QString value(const QString &key)
    {
        QFile file(entryPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith(key.toUtf8() + '='))
                return QString::fromUtf8(line.mid(key.size() + 1));
        }
        return {};
    }

private Q_SLOTS:
    void entryNamesTheProgram()
    {
        QCOMPARE(value("Name"), QStringLiteral("Calimora Music"));
        QCOMPARE(value("Exec"), QStringLiteral("Calimora_Music %F"));
        QCOMPARE(value("Icon"), QStringLiteral("calimora-music"));
        QCOMPARE(value("Categories"), QStringLiteral("AudioVideo;Audio;Player;"));
        QVERIFY(QFile::exists(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../assets/desktop/calimora-music.svg")));
    }

    void mimeTypesCoverTheLocalPlayersMedia()
    {
        // The list ends in ';' by custom, which would otherwise leave an empty last type.
        const QStringList listed = value("MimeType").split(QLatin1Char(';'), Qt::SkipEmptyParts);
        QVERIFY(!listed.isEmpty());
        for (const QString &type : listed)
            QVERIFY2(type.startsWith("audio/") || type.startsWith("video/"), qPrintable(type));
        QMimeDatabase db;
        QStringList missing;
        QSet<QString> extensions = localAudioExts();
        extensions.unite(localVideoExts());
        for (const QString &extension : std::as_const(extensions)) {
            // Matching by extension looks at the name only, so no such file has to exist.
            const QMimeType type = db.mimeTypeForFile(QStringLiteral("a.") + extension, QMimeDatabase::MatchExtension);
            if (type.isDefault() || !(type.name().startsWith("audio/") || type.name().startsWith("video/")))
                continue; // not a media type the system names
            // A type counts as listed under an alias too, for instance audio/x-flac for
            // audio/flac.
            QStringList names = type.aliases();
            names << type.name();
            bool found = false;
            for (const QString &name : names)
                found = found || listed.contains(name);
            if (!found)
                missing << extension + QLatin1Char('=') + type.name();
        }
        // A QSet has no fixed order; sorting keeps the failure text the same from run to run.
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    }
};

QTEST_GUILESS_MAIN(HostDesktopEntryTest)
#include "test_host_desktop_entry.moc"
