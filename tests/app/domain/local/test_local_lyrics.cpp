/*
 * Checks how lyrics and subtitles are found for a media item, from raw bytes up to the observable
 * state. The parser tests turn text into a compact string or a line count and compare it. The
 * sidecar tests put real files into a temporary folder, and the LRCLIB tests run the service
 * against a loopback server with scripted replies. The last group drives LocalEnrichmentState,
 * where lyrics, subtitle, message and loading flags must agree once a lookup ends. Time-outs run
 * on a manual clock, so a test first waits until the server has seen the request and only then
 * advances the clock.
 */
#include "domain/local/local_media_enrichment.h"
#include "domain/local/sidecar_files.h"
#include "domain/local/timed_text_parser.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "state/local_enrichment_state.h"
#include "task_runner.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
// Lines as "ms text / ms text", line feeds inside a text shown as "|".
QString describe(const LyricLines &lines)
{
    // Times stay in plain milliseconds and the lines keep the order they came in, so a wrong sort
    // shows up in the comparison. No lines at all give an empty string, which the data tables use
    // for "nothing parsed".
    QStringList parts;
    for (const LyricLine &line : lines)
        parts.append(QString::number(line.ms) + QLatin1Char(' ') + QString(line.text).replace(QLatin1Char('\n'), QLatin1Char('|')));
    return parts.join(QStringLiteral(" / "));
}

// "none", or "source; synced or plain; text; lines".
QString describe(const std::optional<LyricsResult> &result)
{
    // An absent result gives "none", while a result without lines ends in "; " with nothing after
    // it, so the two cannot be mixed up.
    if (!result)
        return QStringLiteral("none");
    return result->source + QStringLiteral("; ") + (result->synced ? QStringLiteral("synced") : QStringLiteral("plain")) +
           QStringLiteral("; ") + result->text + QStringLiteral("; ") + describe(result->lines);
}

// Takes JSON values instead of strings so that a row can also pass null or a value of the wrong
// type, such as the number 5, for either field.
QJsonObject record(const QJsonValue &synced, const QJsonValue &plain)
{
    return QJsonObject{{"id", 1}, {"syncedLyrics", synced}, {"plainLyrics", plain}};
}

// A reply that keeps the request open. What waits for it ends through the manual clock's time-out
// or because the waiting object is destroyed.
FakeResponse hanging()
{
    FakeResponse reply;
    reply.hang = true;
    return reply;
}

// A local file item with a title and an artist.
LocalMediaItem localItem(const QString &path, bool video = false)
{
    // Title and artist come from the file name: "Artist - Song.ogg" is later looked up as track
    // "Song" by "Artist", while "film.mkv" has only the title "film". The video flag is set
    // afterwards, so the parameter decides it whatever fromPath chose.
    LocalMediaItem item = LocalMediaItem::fromPath(path);
    item.isVideo = video;
    return item;
}

// The path is a URL, which has no sidecar candidates, so lyrics can come only from the server. The
// title is part of the path, which gives items with different titles different bound paths.
LocalMediaItem onlineItem(const QString &title, std::optional<QString> artist = std::nullopt)
{
    LocalMediaItem item;
    item.path = QStringLiteral("https://media.example/") + title + QStringLiteral(".mp3");
    item.title = title;
    item.artist = std::move(artist);
    return item;
}
} // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows for the slot of the
// same name. Qt Test runs init and cleanup around every row, so rows share no files, recorded
// requests or timers.
class LocalLyricsTest : public QObject {
    Q_OBJECT

    // Real time allowed for loopback HTTP and the worker thread, generous
    // for a loaded machine under the sanitizers; the app's own timers run
    // on the manual clock.
    static constexpr int kRealWaitMs = 30000;

    // Replaced for each row. The services are not handed this clock, yet their request time-outs
    // are registered with it, so it has to exist before a request starts.
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<QTemporaryDir> dir;

    QString file(const QString &name) const { return dir->filePath(name); }

    // QVERIFY and QCOMPARE leave only this helper when they fail, and the calling test carries on
    // with the failure recorded. The file is closed when the helper returns, so a lookup started
    // afterwards sees all its bytes.
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile out(file(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), bytes.size());
    }

    // Runs a task to its end and hands back its value, or a default-constructed T if there is
    // none. It does not move the manual clock, so it suits only tasks whose replies arrive by
    // themselves; a hanging reply would use up the whole real wait.
    template<typename T>
    T finish(QCoro::Task<T> task)
    {
        TaskRunner<T> run(std::move(task));
        // QVERIFY expands to a plain return on failure, which does not compile in a function that
        // returns T. The lambda gives it a void function to leave.
        [&] { QVERIFY(run.wait(kRealWaitMs)); }();
        // Binding, scraping and downloading are awaited for their effect on the state, and a void
        // task has no value to take out.
        if constexpr (!std::is_void_v<T>)
            return run.outcome().value.value_or(T{});
    }

private Q_SLOTS:
    // The server must be listening before a test asks for baseUrl, since the port is known only
    // then. A failure here makes Qt Test skip the test function for that row.
    void init()
    {
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void cleanup()
    {
        // Services and states are locals of the test function, so they are already gone here.
        // Server and clock therefore outlive everything that uses them.
        server.reset();
        clock.reset();
        dir.reset();
    }

    // --- parsers -------------------------------------------------------

    void lrc_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lines");
        // The digits after the point are a decimal fraction, not a count of milliseconds: "5" is
        // 500 ms, so 1 min 2.5 s is 60000 + 2000 + 500 = 62500. Likewise "05" is 50 and "123" is
        // 123.
        QTest::newRow("tenths") << "[01:02.5]Hello" << "62500 Hello";
        QTest::newRow("one-digit minute, no fraction") << "[1:02]x" << "62000 x";
        // Minutes may have one digit, but seconds need two, so this tag is no time and the line is
        // dropped.
        QTest::newRow("one-digit seconds") << "[01:2]x" << "";
        QTest::newRow("hundredths and millis") << "[00:00.05]a\n[00:00.123]b" << "50 a / 123 b";
        // A second tag is not expanded into another line; it stays in the text of the first.
        QTest::newRow("only the first tag") << "[00:10.00][00:20.00]Chorus" << "10000 [00:20.00]Chorus";
        QTest::newRow("metadata tag") << "[ar:Someone]\n[ti:Song]\n[00:01.00]x" << "1000 x";
        QTest::newRow("sorted") << "[00:03.00]c\n[00:01.00]a\n[00:02.00]b" << "1000 a / 2000 b / 3000 c";
        // The sort must be stable, or two lines with equal times could swap places.
        QTest::newRow("same time keeps file order") << "[00:01.00]first\n[00:01.00]second" << "1000 first / 1000 second";
        QTest::newRow("CRLF and blanks") << "\r\n[00:01.00]  a  \r\n\r\n[00:02.00]b\r\n" << "1000 a / 2000 b";
        QTest::newRow("lone CR") << "[00:01.00]a\r[00:02.00]b" << "1000 a / 2000 b";
        QTest::newRow("empty text skipped") << "[00:01.00]   \n[00:02.00]b" << "2000 b";
        // The tag need not open the line. What stands before it is lost, and only the text after
        // it is kept.
        QTest::newRow("tag after leading text") << "intro [00:04.00]late" << "4000 late";
        QTest::newRow("four-digit fraction") << "[00:01.1234]x" << "";
        QTest::newRow("letters in time") << "[0a:01.00]x\n[00:b1]y\n[00:01.]z" << "";
        // Seconds are not limited to 59 here, unlike in the SRT, VTT and ASS rows: 99 × 60000 + 99
        // × 1000 + 999 = 6039999.
        QTest::newRow("largest time") << "[99:99.999]end" << "6039999 end";
        QTest::newRow("unclosed tag") << "[00:01.00 x" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("plain text") << "just words\nno tags" << "";
    }

    void lrc()
    {
        QFETCH(QString, text);
        QFETCH(QString, lines);
        QCOMPARE(describe(TimedTextParser::parseLrc(text)), lines);
    }

    void srt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lines");
        QTest::newRow("two cues, CRLF, markup")
            << "1\r\n00:00:01,500 --> 00:00:03,000\r\n<i>Hello</i>\r\n<font color=\"red\">world</font>\r\n\r\n"
               "2\r\n00:00:04,000 --> 00:00:05,000\r\n{\\an8}Bye\r\n"
            << "1500 Hello|world / 4000 Bye";
        // The cue number is optional, and a point works as well as a comma: 3600000 + 2 × 60000 +
        // 3000 + 4 = 3723004.
        QTest::newRow("no number, point, hours") << "\n\n01:02:03.004 --> 01:02:04.000\nx\n" << "3723004 x";
        QTest::newRow("coordinates after the end") << "1\n00:00:01,000 --> 00:00:02,000 X1:10 X2:20\nx" << "1000 x";
        QTest::newRow("sorted") << "1\n00:00:09,000 --> 00:00:10,000\nlate\n\n2\n00:00:01,000 --> 00:00:02,000\nearly"
                                << "1000 early / 9000 late";
        // The end time is not part of the result but must still be valid, or the cue is dropped,
        // as with "soon". One bad cue does not stop the parser, so the fifth is still found.
        QTest::newRow("malformed times skipped")
            << "1\n00:61:00,000 --> 00:62:00,000\nbad minutes\n\n2\n00:00:01 --> 00:00:02,000\nno millis\n\n"
               "3\n00:00:01,000 -> 00:00:02,000\nno arrow\n\n4\n00:00:01,000 --> soon\nbad end\n\n"
               "5\n00:00:07,000 --> 00:00:08,000\ngood"
            << "7000 good";
        // Emptiness is judged after the markup is removed, so "<i></i>" counts as no text. The
        // second cue ends with its time line and has no text either.
        QTest::newRow("empty text skipped") << "1\n00:00:01,000 --> 00:00:02,000\n<i></i>\n\n2\n00:00:03,000 --> 00:00:04,000"
                                            << "";
        QTest::newRow("garbage") << "-->\n\n-->-->\n1\n2\n3" << "";
        QTest::newRow("empty") << "" << "";
    }

    void srt()
    {
        QFETCH(QString, text);
        QFETCH(QString, lines);
        QCOMPARE(describe(TimedTextParser::parseSrt(text)), lines);
    }

    void vtt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lines");
        // Only blocks with a time line give cues, and the name "intro" and the settings after the
        // end time are ignored. Tags have to go before entities are decoded, because the "<" that
        // comes from "&lt;3" could otherwise be taken for the start of a tag.
        QTest::newRow("header, note, style, cues")
            << "WEBVTT - a title\n\nNOTE a comment\n\nSTYLE\n::cue { color: red }\n\n"
               "intro\n00:01.000 --> 00:02.000 align:start line:0\n<v Bob>Hi</v> &amp; <c.loud>bye</c> &lt;3\n\n"
               "01:00:00.000 --> 01:00:01.000\nan hour in"
            << "1000 Hi & bye <3 / 3600000 an hour in";
        QTest::newRow("CRLF, two lines") << "WEBVTT\r\n\r\n00:00.500 --> 00:01.000\r\none\r\ntwo\r\n" << "500 one|two";
        // VTT is stricter than SRT about the separator: a comma before the milliseconds makes the
        // time invalid. Hours may be left out, but minutes still need two digits.
        QTest::newRow("malformed times skipped")
            << "WEBVTT\n\n00:1.000 --> 00:02.000\nshort minutes\n\n00:01,000 --> 00:02.000\ncomma\n\n"
               "00:61.000 --> 00:62.000\nbad seconds\n\n00:03.000 --> 00:04.000\ngood"
            << "3000 good";
        QTest::newRow("no header") << "00:05.000 --> 00:06.000\nstill read" << "5000 still read";
        QTest::newRow("header only") << "WEBVTT" << "";
    }

    void vtt()
    {
        QFETCH(QString, text);
        QFETCH(QString, lines);
        QCOMPARE(describe(TimedTextParser::parseVtt(text)), lines);
    }

    void ass_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lines");
        // Holds a Dialogue line and a Format line outside [Events]. Reading the first would add a
        // false line, and obeying the second would replace the field order with one that has no
        // times.
        const QString head = QStringLiteral("[Script Info]\nTitle: x\nDialogue: 0,0:00:00.00,0:00:01.00,D,,0,0,0,,not an event\n\n"
                                            "[V4+ Styles]\nFormat: Name, Fontname\nStyle: D,Arial\n\n[Events]\n");
        // Text is the last field and keeps its own commas, as in "Hello, world". Override blocks
        // in braces are removed, \N becomes a line feed and \h a space. Comment events are left
        // out.
        QTest::newRow("events with the standard format")
            << head + "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n"
                      "Comment: 0,0:00:00.50,0:00:01.00,D,,0,0,0,,a comment\r\n"
                      "Dialogue: 0,0:00:02.50,0:00:04.00,D,,0,0,0,,{\\i1}Hello{\\i0}, world\\Nsecond\\hline\r\n"
                      "Dialogue: 0,0:00:01.05,0:00:02.00,D,,0,0,0,,first"
            << "1050 first / 2500 Hello, world|second line";
        // The field order comes from the Format line. With three fields the text starts after the
        // second comma, so "a, b" stays whole.
        QTest::newRow("own field order") << "[Events]\nFormat: Start, End, Text\nDialogue: 0:01:00.00,0:01:01.00,a, b"
                                         << "60000 a, b";
        // Without a Format line the usual ten fields are assumed, so "Marked=0" is passed over as
        // the first one. One hour and ten hundredths give 3600000 + 100 = 3600100.
        QTest::newRow("no format line (SSA)")
            << "[Events]\nDialogue: Marked=0,1:00:00.10,1:00:01.00,D,,0000,0000,0000,,ssa line" << "3600100 ssa line";
        // \p1 switches to drawing mode, where the text is shape commands and must not be shown.
        // \pos begins with the same letter but only places the text, so that line has to survive.
        QTest::newRow("drawings, bad times, short lines skipped")
            << "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,{\\p1}m 0 0 l 10 0 10 10{\\p0}\n"
               "Dialogue: 0,0:0x:01.00,0:00:02.00,D,,0,0,0,,bad time\n"
               "Dialogue: 0,0:00:61.00,0:00:62.00,D,,0,0,0,,bad seconds\n"
               "Dialogue: 0,0:00:01.00\n"
               "Dialogue: 0,0:00:03.00,0:00:04.00,D,,0,0,0,,{\\pos(1,2)}kept"
            << "3000 kept";
        // If the format names no Text field there is nothing to show, and the events are dropped
        // instead of guessing a column.
        QTest::newRow("format without text") << "[Events]\nFormat: Start, End\nDialogue: 0:00:01.00,0:00:02.00" << "";
        QTest::newRow("no events section") << "[Script Info]\nDialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,x" << "";
    }

    void ass()
    {
        QFETCH(QString, text);
        QFETCH(QString, lines);
        QCOMPARE(describe(TimedTextParser::parseAss(text)), lines);
    }

    void hostileInputStaysLinear()
    {
        // Two MiB of unclosed markup on one line: each parser reads it once.
        const QString opens(2 * 1024 * 1024, QLatin1Char('<'));
        // An opening that never closes is kept as text, so each cue below still counts as one
        // line. No time is measured: a parser that searched to the end again from every bracket
        // would need about 2 × 10^12 steps and show itself by running on and on.
        const QString braces = QStringLiteral("{\\") + QString(2 * 1024 * 1024, QLatin1Char('{'));
        const QString cue = QStringLiteral("00:00:01,000 --> 00:00:02,000\n");
        QCOMPARE(TimedTextParser::parseSrt(cue + opens).size(), 1);
        QCOMPARE(TimedTextParser::parseSrt(cue + braces).size(), 1);
        QCOMPARE(TimedTextParser::parseVtt(QStringLiteral("00:01.000 --> 00:02.000\n") + opens).size(), 1);
        QCOMPARE(TimedTextParser::parseAss("[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,," + braces).size(), 1);
        QCOMPARE(TimedTextParser::parseLrc(QString(2 * 1024 * 1024, QLatin1Char('['))).size(), 0);
        // A format line of many fields does not make each dialogue line cost as much.
        QString ass = QStringLiteral("[Events]\nFormat: Start, Text") + QString(1024 * 1024, QLatin1Char(',')) + '\n';
        // The format has 1048578 fields and each event only two, so every event falls short of it
        // and is dropped. Walking all the fields for each of the 20000 events would cost about 21
        // billion steps.
        for (int i = 0; i < 20000; ++i)
            ass += QStringLiteral("Dialogue: 0:00:01.00,x\n");
        QCOMPARE(TimedTextParser::parseAss(ass).size(), 0);
    }

    // "txt" is read as LRC, so tagged text in a .txt file still gives timed lines, and "ssa"
    // shares the ASS parser. An unknown extension gives an empty list even though the text itself
    // would parse.
    void parserByExtension()
    {
        QCOMPARE(describe(TimedTextParser::parseForExtension("txt", "[00:01.00]a")), QStringLiteral("1000 a"));
        QCOMPARE(describe(TimedTextParser::parseForExtension("ssa", "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,a")),
                 QStringLiteral("1000 a"));
        QCOMPARE(TimedTextParser::parseForExtension("sub", "[00:01.00]a").size(), 0);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text"); // "<none>" when it cannot be read
        QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9") << QString::fromUtf8("caf\xC3\xA9");
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF[00:01.00]a") << "[00:01.00]a";
        // The length is passed because the literal holds zero bytes; without it QByteArray would
        // stop at the first one. The same goes for the other rows that give a size.
        QTest::newRow("UTF-16LE with BOM") << QByteArray("\xFF\xFE[\0a\0]\0", 8) << "[a]";
        QTest::newRow("UTF-16BE with BOM") << QByteArray("\xFE\xFF\0[\0a\0]", 8) << "[a]";
        // The UTF-32LE mark starts with the two bytes of the UTF-16LE mark, so it must be tested
        // first. Otherwise these bytes would come out as "a" between two null characters.
        QTest::newRow("UTF-32LE with BOM") << QByteArray("\xFF\xFE\0\0a\0\0\0", 8) << "a";
        // An empty file is valid text and differs from one that cannot be decoded. The sidecar
        // lookup relies on this to accept an empty .lrc.
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("Latin-1") << QByteArray("caf\xE9") << "<none>";
        // Two bytes of a three-byte character. Decoding fails as a whole instead of returning
        // "ab", so the lookup can move on to the next candidate.
        QTest::newRow("cut-off UTF-8") << QByteArray("ab\xE2\x82") << "<none>";
        QTest::newRow("odd UTF-16") << QByteArray("\xFF\xFE[\0a", 5) << "<none>";
        // The unit D800 opens a pair whose second half is missing, so the length is even but the
        // text is still invalid.
        QTest::newRow("lone surrogate in UTF-16") << QByteArray("\xFF\xFE\x00\xD8", 4) << "<none>";
    }

    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(TimedTextParser::decode(bytes).value_or(QStringLiteral("<none>")), text);
    }

    // --- sidecar files -------------------------------------------------

    void sidecarCandidates()
    {
        // Only the last suffix of the file name is replaced, and the dot in the folder name is
        // left alone. The list is in order of preference, which the lookup follows.
        QCOMPARE(SidecarFiles::candidates("/m/a.b/Song.FLAC", SidecarFiles::lyricsExtensions()),
                 QStringList({"/m/a.b/Song.lrc", "/m/a.b/Song.txt"}));
        QCOMPARE(SidecarFiles::candidates("/m/x.y.mkv", SidecarFiles::subtitleExtensions()),
                 QStringList({"/m/x.y.srt", "/m/x.y.vtt", "/m/x.y.ass", "/m/x.y.ssa"}));
        // A leading dot does not start a suffix, so the whole name is kept and the extension is
        // added to it.
        QCOMPARE(SidecarFiles::candidates("/m/.hidden", {"lrc"}), QStringList({"/m/.hidden.lrc"}));
        QCOMPARE(SidecarFiles::candidates("http://host/a.mp3", {"lrc"}), QStringList());
    }

    void sidecarLyrics_data()
    {
        QTest::addColumn<QStringList>("files"); // "ext=kind"
        QTest::addColumn<QString>("found");
        QTest::newRow("lrc before txt") << QStringList{"lrc=lrc", "txt=txt"} << "sidecar from lrc";
        QTest::newRow("txt alone") << QStringList{"txt=txt"} << "sidecar from txt";
        QTest::newRow("Latin-1 lrc passed over") << QStringList{"lrc=latin1", "txt=txt"} << "sidecar from txt";
        QTest::newRow("lrc over 4 MiB passed over") << QStringList{"lrc=big", "txt=txt"} << "sidecar from txt";
        QTest::newRow("lrc of exactly 4 MiB read") << QStringList{"lrc=exact", "txt=txt"} << "sidecar exact";
        QTest::newRow("folder named .lrc") << QStringList{"lrc=dir", "txt=txt"} << "sidecar from txt";
        // Opening a pipe for reading blocks until someone writes to it, so the lookup has to check
        // the kind of file before opening it. The folder row needs the same check.
        QTest::newRow("pipe named .lrc") << QStringList{"lrc=fifo", "txt=txt"} << "sidecar from txt";
        QTest::newRow("UTF-16 lrc") << QStringList{"lrc=utf16"} << "sidecar wide";
        // An empty .lrc still ends the search, so neither the .txt nor the server is asked. With
        // no first line, the expected string ends in a space.
        QTest::newRow("empty lrc is found, unsynced") << QStringList{"lrc=empty", "txt=txt"} << "sidecar ";
        QTest::newRow("none: LRCLIB") << QStringList{} << "lrclib online";
        QTest::newRow("nothing readable: LRCLIB") << QStringList{"lrc=latin1", "txt=big"} << "lrclib online";
    }

    void sidecarLyrics()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, found);
        // Sixteen bytes, padded with spaces up to kMaxFileBytes for "exact" and one byte beyond it
        // for "big", which tests both sides of the limit. The padding forms a blank line that the
        // parser skips.
        const QByteArray filler = "[00:01.00]exact\n";
        for (const QString &entry : files) {
            const QString ext = entry.section('=', 0, 0);
            const QString kind = entry.section('=', 1);
            const QString name = "Artist - Song." + ext;
            if (kind == "lrc" || kind == "txt")
                write(name, "[ti:x]\n[00:01.00]from " + kind.toUtf8() + "\n");
            else if (kind == "latin1")
                write(name, "[00:01.00]caf\xE9\n");
            else if (kind == "exact" || kind == "big")
                write(name, filler + QByteArray(TimedTextParser::kMaxFileBytes - filler.size() + (kind == "big"), ' '));
            else if (kind == "utf16")
                write(name, QByteArray("\xFF\xFE") + QByteArray::fromRawData(reinterpret_cast<const char *>(u"[00:01.00]wide"), 28));
            else if (kind == "empty")
                write(name, "");
            else if (kind == "dir")
                QVERIFY(QDir(dir->path()).mkdir(name));
            else if (kind == "fifo")
                QCOMPARE(::mkfifo(QFile::encodeName(file(name)).constData(), 0600), 0);
        }
        // Set for every row, including those that expect a sidecar, so that a wrong fall-through
        // shows up as "lrclib online" and as a counted request.
        server->on("GET", "/api/get", FakeResponse::json(record("[00:09.00]online", QJsonValue::Null)));
        LocalMediaEnrichment service(server->baseUrl());
        const std::optional<LyricsResult> result = finish(service.loadLyrics(localItem(file("Artist - Song.flac"))));
        QVERIFY(result);
        const QString firstLine = result->lines.isEmpty() ? QString() : result->lines.first().text;
        QCOMPARE(result->source + ' ' + firstLine, found);
        // A result is synced exactly when parsing gave at least one timed line. The file extension
        // has no say in it.
        QCOMPARE(result->synced, !result->lines.isEmpty());
        QCOMPARE(server->count("GET", "/api/get"), result->source == "sidecar" ? 0 : 1);
        // Sidecar text is the decoded file unchanged, with its metadata tag and final line feed,
        // whereas LRCLIB text is trimmed.
        if (result->source == "sidecar" && found.endsWith("from lrc"))
            QCOMPARE(result->text, QStringLiteral("[ti:x]\n[00:01.00]from lrc\n"));
    }

    void sidecarSubtitle()
    {
        LocalMediaEnrichment service(server->baseUrl());
        const LocalMediaItem video = localItem(file("clip.mkv"), true);
        QVERIFY(!finish(service.loadLocalSubtitle(video)));
        QVERIFY(QDir(dir->path()).mkdir("clip.srt")); // a folder is no subtitle file
        write("clip.ass", "[Events]");
        write("clip.vtt", "WEBVTT");
        // The .vtt wins by the order of extensions, although the .ass was written first. The
        // result names the path and not the contents.
        QCOMPARE(finish(service.loadLocalSubtitle(video)), (SubtitleResult{"sidecar", file("clip.vtt")}));
        QVERIFY(!finish(service.downloadOpenSubtitles(video)));
        QCOMPARE(server->requests().size(), 0);
    }

    // --- LRCLIB --------------------------------------------------------

    void lrclibGetRequest()
    {
        server->on("GET", "/api/get", FakeResponse::json(record("[00:01.00]one\n[00:02.00]two", "one\ntwo")));
        // The extra slash must not be doubled in the request path, or the route for /api/get would
        // not match.
        LocalMediaEnrichment service(server->baseUrl() + "/");
        const auto result = finish(service.fetchLrclib(QStringLiteral("A & B+"), QStringLiteral("C++ Song"), 215));
        // The two fields have different jobs when both are present: the plain lyrics become the
        // text and the synced lyrics give the timed lines.
        QCOMPARE(describe(result), QStringLiteral("lrclib; synced; one\ntwo; 1000 one / 2000 two"));
        const auto sent = server->requests("GET", "/api/get");
        QCOMPARE(sent.size(), 1);
        // The plus signs must be sent as %2B, because many servers read a bare "+" in a query as a
        // space. The ampersand would otherwise end the artist value early.
        QCOMPARE(sent[0].query, QStringLiteral("track_name=C%2B%2B%20Song&artist_name=A%20%26%20B%2B&duration=215"));
        QCOMPARE(sent[0].header("User-Agent"), QByteArray("CalimoraMusic/0.1"));
        QCOMPARE(server->count("GET", "/api/search"), 0);
    }

    // An absent or empty artist and a duration that is absent, zero or negative must be left out
    // of the query, not sent as empty or meaningless values.
    void lrclibWithoutArtistOrDuration_data()
    {
        QTest::addColumn<std::optional<QString>>("artist");
        QTest::addColumn<std::optional<qint64>>("duration");
        QTest::newRow("none") << std::optional<QString>() << std::optional<qint64>();
        QTest::newRow("empty, zero") << std::optional<QString>(QString()) << std::optional<qint64>(0);
        QTest::newRow("empty, negative") << std::optional<QString>(QString()) << std::optional<qint64>(-3);
    }

    void lrclibWithoutArtistOrDuration()
    {
        QFETCH(std::optional<QString>, artist);
        QFETCH(std::optional<qint64>, duration);
        server->on("GET", "/api/search", FakeResponse::json(QJsonArray{}));
        LocalMediaEnrichment service(server->baseUrl());
        QVERIFY(!finish(service.fetchLrclib(artist, QStringLiteral("Title"), duration)));
        // value(0) gives a default request when none was recorded, so a missing request fails the
        // comparison instead of reading past the end of the list.
        QCOMPARE(server->requests("GET", "/api/get").value(0).query, QStringLiteral("track_name=Title"));
        QCOMPARE(server->requests("GET", "/api/search").value(0).query, QStringLiteral("q=Title"));
    }

    void lrclibReplies_data()
    {
        QTest::addColumn<FakeResponse>("get");
        QTest::addColumn<FakeResponse>("search");
        QTest::addColumn<int>("searches");
        QTest::addColumn<QString>("result");
        // Also fills the search column in rows that expect no search; there the reply is not used,
        // and the count of 0 proves it.
        const FakeResponse none = FakeResponse::empty(404);
        QTest::newRow("plain only") << FakeResponse::json(record(QJsonValue::Null, "  words\n")) << none << 0
                                    << "lrclib; plain; words; ";
        // The plain lyrics are empty, so the trimmed synced text takes their place as the result's
        // text.
        QTest::newRow("synced only") << FakeResponse::json(record(" [00:01.00]a ", "")) << none << 0
                                     << "lrclib; synced; [00:01.00]a; 1000 a";
        // Plain lyrics are parsed for time tags as well when there are no synced ones, and a match
        // makes the result synced.
        QTest::newRow("tags in the plain text") << FakeResponse::json(QJsonObject{{"plainLyrics", "[00:03.00]p"}}) << none << 0
                                                << "lrclib; synced; [00:03.00]p; 3000 p";
        // Text of nothing but spaces counts as missing. The server did answer with a record, so
        // this ends the lookup without a search.
        QTest::newRow("neither") << FakeResponse::json(record(" ", QJsonValue::Null)) << none << 0 << "none";
        QTest::newRow("404 then empty search") << none << FakeResponse::json(QJsonArray{}) << 1 << "none";
        // The first record in the list is used and the second ignored. The different source name
        // shows which request the lyrics came from.
        QTest::newRow("404 then search")
            << none << FakeResponse::json(QJsonArray{record("[00:04.00]s", QJsonValue::Null), record("[00:05.00]t", "t")}) << 1
            << "lrclib-search; synced; [00:04.00]s; 4000 s";
        QTest::newRow("404 then search fails") << none << FakeResponse::empty(500) << 1 << "none";
        QTest::newRow("404 then search not a list") << none << FakeResponse::json(record("[00:01.00]x", "x")) << 1 << "none";
        QTest::newRow("404 then search of numbers") << none << FakeResponse::json(QJsonArray{42}) << 1 << "none";
        // Only a 404 means that the track is unknown and a search may help. Other failures end the
        // lookup at once.
        QTest::newRow("500 does not search") << FakeResponse::empty(500) << FakeResponse::json(QJsonArray{}) << 0 << "none";
        QTest::newRow("400 does not search") << FakeResponse::json(record("[00:01.00]x", "x"), 400) << none << 0 << "none";
        QTest::newRow("malformed JSON") << FakeResponse::text("{\"plainLyrics\": \"x\"", 200, "application/json") << none << 0
                                        << "none";
        QTest::newRow("a list instead of a record") << FakeResponse::json(QJsonArray{record("", "x")}) << none << 0 << "none";
        // A field of the wrong type rejects the whole record, even though its plain lyrics could
        // have been used.
        QTest::newRow("a number as lyrics") << FakeResponse::json(record(5, "x")) << none << 0 << "none";
        QTest::newRow("empty body") << FakeResponse::empty(200) << none << 0 << "none";
    }

    void lrclibReplies()
    {
        QFETCH(FakeResponse, get);
        QFETCH(FakeResponse, search);
        QFETCH(int, searches);
        QFETCH(QString, result);
        server->on("GET", "/api/get", get);
        server->on("GET", "/api/search", search);
        LocalMediaEnrichment service(server->baseUrl());
        QCOMPARE(describe(finish(service.fetchLrclib(QStringLiteral("Artist"), QStringLiteral("Title"), std::nullopt))), result);
        QCOMPARE(server->count("GET", "/api/search"), searches);
        if (searches)
            QCOMPARE(server->requests("GET", "/api/search").first().queryValue("q"), QStringLiteral("Artist Title"));
    }

    void lrclibTimesOutAfter20s_data()
    {
        QTest::addColumn<bool>("inSearch");
        QTest::newRow("get") << false;
        QTest::newRow("search") << true;
    }

    void lrclibTimesOutAfter20s()
    {
        QFETCH(bool, inSearch);
        server->on("GET", "/api/get", inSearch ? FakeResponse::empty(404) : hanging());
        server->on("GET", "/api/search", hanging());
        LocalMediaEnrichment service(server->baseUrl());
        TaskRunner run(service.fetchLrclib(QStringLiteral("A"), QStringLiteral("T"), std::nullopt));
        const QString path = inSearch ? "/api/search" : "/api/get";
        // The clock may move only after the request has arrived. Advancing it earlier could miss a
        // timer that has not been set yet.
        QTRY_COMPARE_WITH_TIMEOUT(server->count("GET", path), 1, kRealWaitMs);
        // In the search row this shows that the second request gets a full time-out of its own and
        // that the timer of the answered first request is gone.
        QCOMPARE(clock->nextDueIn(), LocalMediaEnrichment::kRequestTimeoutMs);
        // One millisecond short of the limit the task must still be waiting, which pins the
        // time-out to the exact value together with the next step.
        clock->advance(LocalMediaEnrichment::kRequestTimeoutMs - 1);
        QVERIFY(!run.finished());
        clock->advance(1);
        QVERIFY(run.wait(kRealWaitMs));
        // A time-out is not reported as an error: the task ends normally with an empty result, and
        // a timed-out get does not go on to search.
        QVERIFY(!run.outcome().error);
        QVERIFY(!*run.outcome().value);
        QCOMPARE(server->count("GET", "/api/search"), inSearch ? 1 : 0);
        QCOMPARE(clock->pending(), 0);
    }

    void lrclibUnreachable()
    {
        // Listening and closing again yields a port that was free a moment ago, so the connection
        // is refused quickly without waiting for the clock.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        LocalMediaEnrichment service(QStringLiteral("http://127.0.0.1:%1").arg(port));
        QVERIFY(!finish(service.fetchLrclib(std::nullopt, QStringLiteral("T"), std::nullopt)));
        // A failed connection must take its time-out timer with it.
        QCOMPARE(clock->pending(), 0);
    }

    // --- the state -----------------------------------------------------

    void bindAudioWithSidecar()
    {
        write("Artist - Song.lrc", "[00:02.00]b\n[00:01.00]a\n");
        LocalEnrichmentState state(server->baseUrl());
        QSignalSpy changes(&state, &Observable::changed);
        const LocalMediaItem item = localItem(file("Artist - Song.mp3"));
        finish(state.bindItem(item));
        // The text keeps the order of the file, with 2 s before 1 s, while the timed lines are
        // sorted.
        QCOMPARE(describe(state.lyrics()), QStringLiteral("sidecar; synced; [00:02.00]b\n[00:01.00]a\n; 1000 a / 2000 b"));
        QVERIFY(!state.subtitle());
        QVERIFY(!state.message());
        QCOMPARE(state.boundPath(), std::optional<QString>(item.path));
        QVERIFY(!state.loadingLyrics() && !state.loadingSubs());
        QCOMPARE(changes.size(), 5); // cleared, loading lyrics, lyrics, loading subs, subs
        QCOMPARE(server->requests().size(), 0);

        // The same item again, with something found: nothing happens.
        finish(state.bindItem(item));
        // The change count stays the same, so the early return happens before anything is cleared
        // or marked as loading.
        QCOMPARE(changes.size(), 5);
    }

    void bindVideo_data()
    {
        QTest::addColumn<bool>("withSubtitle");
        QTest::newRow("without a sidecar") << false;
        QTest::newRow("with a sidecar") << true;
    }

    void bindVideo()
    {
        QFETCH(bool, withSubtitle);
        if (withSubtitle)
            write("film.srt", "1\n00:00:01,000 --> 00:00:02,000\nx\n");
        server->on("GET", "/api/get", FakeResponse::json(record(QJsonValue::Null, "la la")));
        LocalEnrichmentState state(server->baseUrl());
        finish(state.bindItem(localItem(file("film.mkv"), true)));
        // Videos get lyrics as well. The name "film" has no artist part, so the request carries
        // the title alone.
        QCOMPARE(describe(state.lyrics()), QStringLiteral("lrclib; plain; la la; "));
        QCOMPARE(server->requests("GET", "/api/get").value(0).query, QStringLiteral("track_name=film"));
        if (withSubtitle) {
            QCOMPARE(state.subtitle(), std::optional(SubtitleResult{"sidecar", file("film.srt")}));
            QVERIFY(!state.message());
        } else {
            QVERIFY(!state.subtitle());
            // The hint appears only when the video has no sidecar subtitle. The next comparison
            // fixes its exact wording, with the dash given as UTF-8 bytes.
            QCOMPARE(state.message(), std::optional(LocalEnrichmentState::kNoSidecarMessage));
            QCOMPARE(*state.message(), QString::fromUtf8("No sidecar .srt/.vtt \xE2\x80\x94 set OPENSUBTITLES_API_KEY for online download"));
        }
        QVERIFY(!state.loadingLyrics() && !state.loadingSubs());
    }

    // Having found nothing, the state must not treat the item as done: each binding sends one get
    // and, since no route answers it, one search, which makes two of each.
    void bindAudioWithoutAnythingLooksAgain()
    {
        LocalEnrichmentState state(server->baseUrl());
        const LocalMediaItem item = localItem(file("quiet.flac"));
        finish(state.bindItem(item));
        QVERIFY(!state.lyrics() && !state.subtitle() && !state.message());
        finish(state.bindItem(item));
        QCOMPARE(server->count("GET", "/api/get"), 2);
        QCOMPARE(server->count("GET", "/api/search"), 2);
    }

    void networkItemHasNoSidecars()
    {
        write("Song.lrc", "[00:01.00]local");
        write("Song.srt", "");
        server->on("GET", "/api/get", FakeResponse::json(record("[00:07.00]net", QJsonValue::Null)));
        LocalEnrichmentState state(server->baseUrl());
        LocalMediaItem item = onlineItem(QStringLiteral("Song"));
        // The URL's path is exactly the place where the two sidecars lie. A lookup that stripped
        // the scheme and host would find them and report "sidecar".
        item.path = "http://localhost" + file("Song.mp3");
        finish(state.bindItem(item));
        QCOMPARE(state.lyrics()->source, QStringLiteral("lrclib"));
        QVERIFY(!state.subtitle());
        QVERIFY(!state.message());
    }

    void scrapeReplacesSidecarLyrics()
    {
        write("Artist - Song.lrc", "[00:01.00]a");
        LocalEnrichmentState state(server->baseUrl());
        LocalMediaItem item = localItem(file("Artist - Song.ogg"));
        finish(state.bindItem(item));
        QCOMPARE(state.lyrics()->source, QStringLiteral("sidecar"));
        // The duration is sent in whole seconds, cut off and not rounded: 215999 ms becomes 215.
        item.durationMs = 215'999;
        finish(state.scrapeLyricsOnline(item));
        // The online lookup replaces what was there even when it finds nothing, so the sidecar
        // lyrics do not come back.
        QVERIFY(!state.lyrics());
        QVERIFY(!state.loadingLyrics());
        QCOMPARE(server->requests("GET", "/api/get").value(0).query, QStringLiteral("track_name=Song&artist_name=Artist&duration=215"));
        QCOMPARE(server->requests("GET", "/api/search").value(0).queryValue("q"), QStringLiteral("Artist Song"));
    }

    void downloadSubtitlesDropsTheSidecar()
    {
        write("film.vtt", "WEBVTT");
        LocalEnrichmentState state(server->baseUrl());
        const LocalMediaItem item = localItem(file("film.mp4"), true);
        finish(state.bindItem(item));
        QVERIFY(state.subtitle());
        finish(state.downloadSubtitles(item));
        // An explicit download drops the subtitle found earlier before it has a new one, and the
        // message then explains why none came.
        QVERIFY(!state.subtitle());
        QCOMPARE(state.message(), std::optional(LocalEnrichmentState::kNoSubtitleKeyMessage));
        QVERIFY(state.message()->contains("OPENSUBTITLES_API_KEY"));
        QVERIFY(!state.loadingSubs());
        QCOMPARE(server->requests().size(), 2); // LRCLIB only: get and search
    }

    void silentServerEndsLoadingAfter20s()
    {
        server->on("GET", "/api/get", hanging());
        LocalEnrichmentState state(server->baseUrl());
        TaskRunner run(state.scrapeLyricsOnline(onlineItem("T", "A")));
        // The flag is already set when the call returns, before the server has seen anything, so
        // an observer can show the wait from the start.
        QVERIFY(state.loadingLyrics());
        QTRY_COMPARE_WITH_TIMEOUT(server->count("GET", "/api/get"), 1, kRealWaitMs);
        clock->advance(LocalMediaEnrichment::kRequestTimeoutMs - 1);
        QVERIFY(state.loadingLyrics());
        clock->advance(1);
        QVERIFY(run.wait(kRealWaitMs));
        QVERIFY(!state.loadingLyrics());
        QVERIFY(!state.lyrics());
    }

    void olderItemResultIsDropped_data()
    {
        QTest::addColumn<bool>("scrape");
        QTest::newRow("binding") << false;
        QTest::newRow("online lyrics") << true;
    }

    void olderItemResultIsDropped()
    {
        QFETCH(bool, scrape);
        // The older lookup (the second request for "Old" when it was bound
        // first) gets no answer: it ends on the clock's time-out, surely
        // after the newer item's lookup.
        auto olds = std::make_shared<int>(0);
        // In the scrape row the first "Old" request belongs to the earlier binding and is
        // answered; the second is the scrape and hangs. In the binding row the very first one
        // hangs.
        const int heldOld = scrape ? 2 : 1;
        server->on("GET", "/api/get", [olds, heldOld](const RecordedRequest &request) {
            const QString title = request.queryValue("track_name");
            if (title == "Old" && ++*olds == heldOld)
                return hanging();
            // The title is echoed as the lyrics, so the state's content tells which item it
            // belongs to.
            return FakeResponse::json(record("[00:01.00]" + title, QJsonValue::Null));
        });
        LocalEnrichmentState state(server->baseUrl());
        const LocalMediaItem older = onlineItem("Old");
        const LocalMediaItem newer = onlineItem("New");
        if (scrape)
            finish(state.bindItem(older));
        TaskRunner first(scrape ? state.scrapeLyricsOnline(older) : state.bindItem(older));
        QTRY_COMPARE_WITH_TIMEOUT(server->count("GET", "/api/get"), scrape ? 2 : 1, kRealWaitMs);
        // The newer binding must finish while the older lookup is still open, so lookups may not
        // queue behind one another.
        finish(state.bindItem(newer));
        QCOMPARE(describe(state.lyrics()), QStringLiteral("lrclib; synced; [00:01.00]New; 1000 New"));
        QVERIFY(!first.finished());
        // Now the older lookup ends with no result. It must neither clear the newer lyrics nor
        // touch the bound path or the loading flags.
        clock->advance(LocalMediaEnrichment::kRequestTimeoutMs);
        QVERIFY(first.wait(kRealWaitMs));
        QCOMPARE(state.boundPath(), std::optional(newer.path));
        QCOMPARE(describe(state.lyrics()), QStringLiteral("lrclib; synced; [00:01.00]New; 1000 New"));
        QVERIFY(!state.loadingLyrics() && !state.loadingSubs());
    }

    void stateGoneWhileWaiting()
    {
        server->on("GET", "/api/get", hanging());
        auto state = std::make_unique<LocalEnrichmentState>(server->baseUrl());
        TaskRunner run(state->bindItem(onlineItem("T")));
        QTRY_COMPARE_WITH_TIMEOUT(server->count("GET", "/api/get"), 1, kRealWaitMs);
        state.reset();
        // The clock has not moved, so destroying the state must itself end the wait. The task has
        // to finish without an error and without using the state again.
        QVERIFY(run.wait(kRealWaitMs));
        QVERIFY(!run.outcome().error);
        // Fires any timer that outlived the state, so a late callback into the destroyed object
        // would show up inside this test.
        clock->advance(LocalMediaEnrichment::kRequestTimeoutMs);
    }
};

// The guiless main creates a QCoreApplication, which gives the tests an event loop without a
// display. The moc file is included below because a class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(LocalLyricsTest)
#include "test_local_lyrics.moc"
