/*
 * Tests the media tools from both sides: conversions run through a local ffmpeg, and requests sent
 * to a backend. The local tests mostly replace the process runner with a scripted one that records
 * each call, so argument lists and file handling can be checked without ffmpeg; one test runs the
 * real program and inspects the results with ffprobe. The server tests talk to a fake backend and
 * move a manual clock to reach the time-outs at once. Both classes use the same MediaTools
 * singleton, so the local class undoes its settings after each test, before the server class runs.
 */
#include "domain/api/api_client.h"
#include "domain/api/api_exception.h"
#include "domain/api/multipart_form.h"
#include "domain/media/media_request.h"
#include "domain/media/media_tools.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "media_fixtures.h"
#include "task_runner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Output names contain the clock's time, so a fixed time makes them predictable, for example
// convert_1700000123456.mp3.
constexpr qint64 kNow = 1'700'000'123'456;

// One call to the scripted runner, kept so that a test can check what would have been started.
struct Run {
    QString program;
    QStringList arguments;
};

// Gives an empty string when there was no error, so it can be used in failure messages without a
// check first.
template<typename T>
QString failureText(const TaskOutcome<T> &outcome)
{
    return outcome.error ? errorText(outcome.error) : QString();
}

// Runs a task to its end and hands back its value or error, so tests can be written as plain
// sequential code. The limit is in real milliseconds and is not affected by the manual clock.
template<typename T>
TaskOutcome<T> finish(QCoro::Task<T> task, int realMs = 10000)
{
    TaskRunner<T> run(std::move(task));
    run.wait(realMs);
    return run.outcome();
}

// One stream of a media file as ffprobe reports it.
struct Probe {
    QString codec;
    // Taken from the format section, so it is the length of the whole file.
    double seconds = 0;
};

// Asks ffprobe for the first stream that matches the selector, "v:0" for video or "a:0" for audio.
// If the program fails or no stream matches, the JSON lookups fall through to an empty codec and 0
// seconds, which then fail the caller's comparison.
Probe probe(const QString &path, const QString &streams = QStringLiteral("v:0"))
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), streams,
                                              QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name:format=duration"),
                                              QStringLiteral("-of"), QStringLiteral("json"), path});
    process.waitForFinished(10000);
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    return {root.value("streams").toArray().at(0).toObject().value("codec_name").toString(),
            root.value("format").toObject().value("duration").toString().toDouble()};
}
} // namespace

// QtTest keeps table cells by their meta type, so FakeResponse must be declared as one before it
// can be a column.
Q_DECLARE_METATYPE(FakeResponse)

class MediaToolsTest : public QObject {
    Q_OBJECT

    MediaTools &tools = MediaTools::instance();
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<QTemporaryDir> dir;
    QList<Run> runs;
    // What the scripted runner answers; it makes the output file (the last
    // argument) first when `writes` is set.
    MediaTools::ProcessResult answer;
    // Set to false to act out a run that reports success but produces no file.
    bool writes = true;

    // Installs a runner that starts no process. It records the call, creates the output file if
    // asked to and returns the current answer, so a test can change the answer between calls
    // without installing the runner again.
    void scriptRunner()
    {
        // The lambda is a coroutine that captures this, so the stored copy must stay in place
        // while a run is going on, and it must be removed before the test object goes away. The
        // arguments are taken by value so they live in the coroutine itself.
        tools.setProcessRunner([this](QString program, QStringList arguments) -> QCoro::Task<MediaTools::ProcessResult> {
            runs.append({program, arguments});
            // The search for ffmpeg passes the single argument "-version"; the size check keeps
            // that call from creating a file of that name.
            if (writes && arguments.size() > 1) {
                QFile out(arguments.last());
                if (out.open(QIODevice::WriteOnly))
                    out.write("x");
            }
            co_return answer;
        });
    }
    // An empty file in the temporary folder. Existing is enough for it to be picked as a
    // candidate, since the scripted runner never starts it.
    QString fakeFfmpeg() const { return dir->filePath(QStringLiteral("bin/ffmpeg")); }

private Q_SLOTS:
    // Builds a fresh folder and resets the shared tools before each test. The tools outlive the
    // test object, so whatever is not reset here would carry over from the test before.
    void init()
    {
        clock = std::make_unique<ManualScheduler>();
        dir = std::make_unique<QTemporaryDir>();
        QDir().mkpath(dir->filePath("bin"));
        QFile bin(fakeFfmpeg());
        QVERIFY(bin.open(QIODevice::WriteOnly));
        runs.clear();
        // Success is the default answer; tests of failing runs overwrite it before they start a
        // tool.
        answer = {true, 0, QString()};
        writes = true;
        // A remembered program could point into the previous test's deleted folder, so it is
        // forgotten before the new candidate is set.
        tools.forgetFfmpeg();
        tools.setFfmpegCandidates({fakeFfmpeg()});
        tools.setClock([] { return kNow; });
        scriptRunner();
    }
    // Takes the runner and the clock out of the singleton, since both can refer to objects that
    // end with the test.
    void cleanup()
    {
        tools.setProcessRunner({});
        tools.setClock({});
        tools.forgetFfmpeg();
        dir.reset();
        clock.reset();
    }

    void outputNames()
    {
        // The extension may come with or without its dot; either way the name has exactly one.
        QCOMPARE(MediaTools::outputPath("/d", "convert_", "mp3", 5), QStringLiteral("/d/convert_5.mp3"));
        QCOMPARE(MediaTools::outputPath("/d", "capture_", ".jpg", 7), QStringLiteral("/d/capture_7.jpg"));
    }

    // Every tool's argument list, as handed to the program.
    void argumentLists_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QVariantMap>("effects");
        QTest::addColumn<QString>("expected"); // arguments joined by "|", IN and OUT standing for the paths
        QTest::addColumn<QString>("outName");
        // %1 and %2 take the preset and the quality number of each row; the rest is the same for
        // every video conversion.
        const QString video = "-c:v|libx264|-preset|%1|-crf|%2|-c:a|aac|-b:a|192k|-movflags|+faststart|OUT";
        QTest::newRow("audio mp3 without a dot") << 0 << "mp3" << QVariantMap() << "-y|-i|IN|-vn|-c:a|libmp3lame|OUT" << "convert_%1.mp3";
        QTest::newRow("audio .flac") << 0 << ".flac" << QVariantMap() << "-y|-i|IN|-vn|-c:a|flac|OUT" << "convert_%1.flac";
        QTest::newRow("audio .opus") << 0 << ".opus" << QVariantMap() << "-y|-i|IN|-vn|-c:a|libopus|OUT" << "convert_%1.opus";
        QTest::newRow("audio .wav") << 0 << ".wav" << QVariantMap() << "-y|-i|IN|-vn|-c:a|pcm_s16le|OUT" << "convert_%1.wav";
        QTest::newRow("audio .ogg") << 0 << ".ogg" << QVariantMap() << "-y|-i|IN|-vn|-c:a|libvorbis|OUT" << "convert_%1.ogg";
        // An unknown extension is kept in the output name, and the encoder falls back to aac.
        QTest::newRow("audio unknown") << 0 << ".xyz" << QVariantMap() << "-y|-i|IN|-vn|-c:a|aac|OUT" << "convert_%1.xyz";
        QTest::newRow("video high") << 1 << "high" << QVariantMap() << "-y|-i|IN|" + video.arg("slow", "18") << "convert_%1.mp4";
        QTest::newRow("video medium") << 1 << "medium" << QVariantMap() << "-y|-i|IN|" + video.arg("medium", "23") << "convert_%1.mp4";
        QTest::newRow("video low") << 1 << "low" << QVariantMap() << "-y|-i|IN|" + video.arg("ultrafast", "28") << "convert_%1.mp4";
        // A quality that is not known gives the same arguments as "medium".
        QTest::newRow("video other") << 1 << "best" << QVariantMap() << "-y|-i|IN|" + video.arg("medium", "23") << "convert_%1.mp4";
        QTest::newRow("capture png") << 2 << "png" << QVariantMap() << "-ss|1.500|-i|IN|-frames:v|1|-q:v|2|OUT" << "capture_%1.png";
        // The position of 1500 ms is passed as seconds with three decimals, 1.500, and the jpeg
        // option gives a file ending in .jpg.
        QTest::newRow("capture jpeg") << 2 << "jpeg" << QVariantMap() << "-ss|1.500|-i|IN|-frames:v|1|-q:v|2|OUT" << "capture_%1.jpg";
        const QString fx = "-c:v|libx264|-preset|medium|-crf|20|-c:a|aac|-b:a|192k|-movflags|+faststart|OUT";
        // Each value here changes nothing, so the -vf option must be left out entirely, not passed
        // with an empty filter.
        const QVariantMap neutral{{"eq", QVariantMap{{"brightness", 0.0}, {"contrast", 1.0}, {"saturation", 1.0}, {"gamma", 1.0}}},
                                  {"grayscale", false}, {"blur", false}, {"sharpen", false}};
        QTest::newRow("effects neutral: no filter") << 3 << "" << neutral << "-y|-i|IN|" + fx << "fx_%1.mp4";
        QTest::newRow("effects brightness and blur")
            << 3 << "" << QVariantMap{{"eq", QVariantMap{{"brightness", 0.1}}}, {"blur", true}}
            << "-y|-i|IN|-vf|eq=brightness=0.10:contrast=1.00:saturation=1.00:gamma=1.00,boxblur=10:5|" + fx << "fx_%1.mp4";
    }
    void argumentLists()
    {
        QFETCH(int, tool);
        QFETCH(QString, option);
        QFETCH(QVariantMap, effects);
        QFETCH(QString, expected);
        QFETCH(QString, outName);
        // The blank in the name shows that a path travels as one argument and is not split or
        // quoted on the way.
        const QString in = dir->filePath("in put.mkv");
        const QString folder = dir->filePath("out");
        QDir().mkpath(folder);
        TaskOutcome<std::optional<QString>> outcome;
        // The numbers match the tool column: 0 audio, 1 video, 2 frame capture, and anything else
        // effects.
        switch (tool) {
        case 0:
            outcome = finish(tools.convertAudio(in, folder, option));
            break;
        case 1:
            outcome = finish(tools.convertVideo(in, folder, option, ".mp4"));
            break;
        case 2:
            outcome = finish(tools.captureFrame(option == "jpeg", in, folder, 1500));
            break;
        default:
            outcome = finish(tools.applyEffects(effects, in, folder));
        }
        QVERIFY2(!outcome.error, qPrintable(failureText(outcome)));
        const QString out = folder + "/" + outName.arg(kNow);
        QCOMPARE(outcome.value->value_or(QString()), out);
        // One run only: the fixed candidate was found on disk, so no "-version" call came before
        // the conversion.
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].program, fakeFfmpeg());
        QString joined = runs[0].arguments.join("|");
        // The real paths change with each temporary folder, so they are swapped for the fixed
        // words used in the table.
        joined.replace(out, "OUT").replace(in, "IN");
        QCOMPARE(joined, expected);
    }

    void filterText_data()
    {
        QTest::addColumn<QVariantMap>("effects");
        QTest::addColumn<QString>("filter");
        QTest::newRow("empty") << QVariantMap() << "";
        // One changed value brings in the whole eq filter, with the values not given filled in as
        // 1.00.
        QTest::newRow("brightness") << QVariantMap{{"eq", QVariantMap{{"brightness", 0.1}}}}
                                    << "eq=brightness=0.10:contrast=1.00:saturation=1.00:gamma=1.00";
        // A neutral eq is left out, while the flags follow in a fixed order: grayscale, blur,
        // sharpen.
        QTest::newRow("all flags, neutral eq")
            << QVariantMap{{"eq", QVariantMap{{"contrast", 1}}}, {"grayscale", true}, {"blur", true}, {"sharpen", true}}
            << "hue=s=0,boxblur=10:5,unsharp=5:5:1.0";
        // The text "true" and the number 1 do not switch a filter on; only a real bool does.
        QTest::newRow("flags count only when exactly true")
            << QVariantMap{{"grayscale", "true"}, {"blur", 1}, {"sharpen", QVariant()}} << "";
        // Values are written with two decimals, so 2.456 becomes 2.46 and a plain 0 becomes 0.00.
        QTest::newRow("every value, negative")
            << QVariantMap{{"eq", QVariantMap{{"brightness", -0.25}, {"contrast", 1.5}, {"saturation", 0}, {"gamma", 2.456}}}, {"grayscale", true}}
            << "eq=brightness=-0.25:contrast=1.50:saturation=0.00:gamma=2.46,hue=s=0";
    }
    void filterText()
    {
        QFETCH(QVariantMap, effects);
        QFETCH(QString, filter);
        QCOMPARE(MediaTools::buildFilter(effects), filter);
    }

    void effectValueThatIsNotANumberFails()
    {
        // The error names the bad value, and it must come up before any program is started.
        const auto outcome = finish(tools.applyEffects({{"eq", QVariantMap{{"gamma", "bright"}}}}, "/in.mp4", dir->path()));
        QVERIFY(failureText(outcome).contains("gamma"));
        QVERIFY(runs.isEmpty());
    }

    // The fixed places first, in order; then the PATH, remembered once found;
    // a search that finds nothing is not remembered.
    void findingFfmpeg()
    {
        const QString second = dir->filePath("bin/second");
        QFile(second).open(QIODevice::WriteOnly);
        // Two of the three candidates exist, so this checks that the earlier one wins and that a
        // missing one is passed over.
        tools.setFfmpegCandidates({dir->filePath("missing"), fakeFfmpeg(), second});
        QCOMPARE(finish(tools.localFfmpeg()).value->value_or(QString()), fakeFfmpeg());
        QVERIFY(runs.isEmpty());

        tools.forgetFfmpeg();
        tools.setFfmpegCandidates({dir->filePath("missing")});
        // Two kinds of failed search follow: the program cannot be started, then it starts but
        // exits with 1. Each makes its own "-version" call, which gives the count of 2.
        answer = {false, -1, "No such file"};
        QVERIFY(!finish(tools.localFfmpeg()).value->has_value());
        answer = {true, 1, ""};
        QVERIFY(!finish(tools.localFfmpeg()).value->has_value());
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[1].program, QStringLiteral("ffmpeg"));
        QCOMPARE(runs[1].arguments, QStringList{"-version"});
        // With nothing found, a conversion returns nothing and runs nothing more.
        QVERIFY(!finish(tools.convertAudio("/in.wav", dir->path(), ".mp3")).value->has_value());
        // The third call is the conversion's own search, repeated because the failures before it
        // were not remembered.
        QCOMPARE(runs.size(), 3);

        answer = {true, 0, "ffmpeg version x"};
        QCOMPARE(finish(tools.localFfmpeg()).value->value_or(QString()), QStringLiteral("ffmpeg"));
        QCOMPARE(finish(tools.localFfmpeg()).value->value_or(QString()), QStringLiteral("ffmpeg"));
        // Two lookups add only one run, from 3 to 4, because the second is answered from memory.
        QCOMPARE(runs.size(), 4);
        // Later runs use the bare name.
        QVERIFY(finish(tools.convertAudio("/in.wav", dir->path(), ".mp3")).value->has_value());
        QCOMPARE(runs.size(), 5);
        QCOMPARE(runs[4].program, QStringLiteral("ffmpeg"));
    }

    void failedRunLeavesNoOutput_data()
    {
        QTest::addColumn<QString>("stderrText");
        QTest::addColumn<QString>("message");
        QTest::newRow("error output") << "  Unknown encoder 'x'\n" << "Unknown encoder 'x'";
        // Error output that is blank after trimming would make an empty message, so a fixed text
        // takes its place.
        QTest::newRow("empty error output") << "  \n" << "ffmpeg failed";
    }
    void failedRunLeavesNoOutput()
    {
        QFETCH(QString, stderrText);
        QFETCH(QString, message);
        answer = {true, 1, stderrText};
        // The scripted runner creates the file and then reports exit code 1, as a conversion that
        // breaks off halfway would.
        const auto outcome = finish(tools.convertVideo("/in.mp4", dir->path(), "low", ".webm"));
        QCOMPARE(failureText(outcome), message);
        QCOMPARE(runs.size(), 1); // the runner wrote a partial file
        QVERIFY(!QFileInfo::exists(runs[0].arguments.last()));
    }

    void runWithoutOutputGivesNothing()
    {
        writes = false;
        // A run that succeeds without leaving a file is not an error: the task finishes with an
        // empty optional.
        QVERIFY(!finish(tools.captureFrame(false, "/in.mp4", dir->path(), 0)).value->has_value());
        QCOMPARE(runs.value(0).arguments.value(1), QStringLiteral("0.000"));
    }

    // The real program on generated inputs.
    void realConversions()
    {
        if (!MediaFixtures::ffmpegAvailable())
            QSKIP("ffmpeg is not installed");
        // The scripted runner and the empty ffmpeg file from init must both go, or the test would
        // try to run a file with no program in it.
        tools.setProcessRunner({});
        tools.setFfmpegCandidates({});
        const QString tone = MediaFixtures::tone(dir->path(), "tone.wav", 1.0);
        const QString video = MediaFixtures::video(dir->path(), "clip.mp4", 2.0);
        QVERIFY(!tone.isEmpty() && !video.isEmpty());
        const QString out = dir->filePath("out");
        QDir().mkpath(out);
        qint64 stamp = kNow;
        // Each call gives a new time and so a new file name. With a fixed time the failing
        // conversion at the end would share convert_1700000123456.mp4 with the good one, and its
        // clean-up would delete that file.
        tools.setClock([&stamp] { return ++stamp; });

        const QList<QPair<QString, QString>> audio{{"mp3", "mp3"}, {".flac", "flac"}, {".opus", "opus"}};
        for (const auto &[ext, codec] : audio) {
            const auto outcome = finish(tools.convertAudio(tone, out, ext), 20000);
            QVERIFY2(outcome.value && outcome.value->has_value(), qPrintable(failureText(outcome)));
            const Probe p = probe(**outcome.value, "a:0");
            QCOMPARE(p.codec, codec);
            // Encoders may pad the sound by a little, so the length is only compared to within a
            // tenth of a second.
            QVERIFY2(qAbs(p.seconds - 1.0) < 0.1, qPrintable(QString::number(p.seconds)));
        }
        const auto converted = finish(tools.convertVideo(video, out, "low", "mp4"), 20000);
        QVERIFY2(converted.value && converted.value->has_value(), qPrintable(failureText(converted)));
        QCOMPARE(probe(**converted.value).codec, QStringLiteral("h264"));
        QCOMPARE(probe(**converted.value, "a:0").codec, QStringLiteral("aac"));
        QVERIFY(qAbs(probe(**converted.value).seconds - 2.0) < 0.15);

        for (const bool jpeg : {false, true}) {
            // 1500 ms lies inside the two-second clip, so there is a frame to capture.
            const auto frame = finish(tools.captureFrame(jpeg, video, out, 1500), 20000);
            QVERIFY2(frame.value && frame.value->has_value(), qPrintable(failureText(frame)));
            // ffprobe reports a JPEG picture as the codec mjpeg.
            QCOMPARE(probe(**frame.value).codec, jpeg ? QStringLiteral("mjpeg") : QStringLiteral("png"));
        }

        const auto fx = finish(tools.applyEffects({{"eq", QVariantMap{{"brightness", 0.1}}}, {"blur", true}}, video, out), 20000);
        QVERIFY2(fx.value && fx.value->has_value(), qPrintable(failureText(fx)));
        QCOMPARE(probe(**fx.value).codec, QStringLiteral("h264"));
        QVERIFY(qAbs(probe(**fx.value).seconds - 2.0) < 0.15);

        // Input that is not media: the run fails with ffmpeg's own text and leaves nothing.
        const QString junk = dir->filePath("junk.mp4");
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a video");
        file.close();
        // Counted before the failing run, so a leftover from it would show as one file too many.
        const qsizetype before = QDir(out).entryList(QDir::Files).size();
        const auto failed = finish(tools.convertVideo(junk, out, "low", ".mp4"), 20000);
        QVERIFY(failed.error);
        QVERIFY(!failureText(failed).isEmpty());
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), before);
    }
};

// The backend side of the media tools.
class MediaToolsServerTest : public QObject {
    Q_OBJECT

    MediaTools &tools = MediaTools::instance();
    // Stands in for real time: the time-outs below fire when a test advances it, not when the time
    // has really passed.
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<QTemporaryDir> dir;

private Q_SLOTS:
    // Gives each test its own clock, backend and folder, so recorded requests start at zero and
    // index 0 is the test's first request.
    void init()
    {
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        dir = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        server.reset();
        clock.reset();
        dir.reset();
    }

    void capabilities()
    {
        server->on("GET", "/api/media-tools/capabilities", FakeResponse::json(QJsonObject{{"available", true}, {"download", false}}));
        const auto outcome = finish(tools.serverCapabilities(server->baseUrl(), QStringLiteral("tok")));
        QCOMPARE(outcome.value->value("available"), QVariant(true));
        QCOMPARE(outcome.value->value("download"), QVariant(false));
        const RecordedRequest sent = server->requests().value(0);
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
        // Without a token the header must be absent, not sent empty.
        finish(tools.serverCapabilities(server->baseUrl(), std::nullopt));
        QVERIFY(!server->requests().value(1).hasHeader("Authorization"));
    }

    // A caller gets an empty map for any of these replies, never an error. The 500 row carries a
    // usable body on purpose, to show that the status is checked as well.
    void capabilitiesNeverFail_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        QTest::newRow("500") << FakeResponse::json(QJsonObject{{"available", true}}, 500);
        QTest::newRow("a list") << FakeResponse::json(QJsonArray{1});
        QTest::newRow("not json") << FakeResponse::text("available");
    }
    void capabilitiesNeverFail()
    {
        QFETCH(FakeResponse, reply);
        server->on("GET", "/api/media-tools/capabilities", reply);
        const auto outcome = finish(tools.serverCapabilities(server->baseUrl(), std::nullopt));
        QVERIFY(outcome.value && outcome.value->isEmpty());
    }

    void capabilitiesUnreachableOrSlow()
    {
        // The address has to be read before the backend is destroyed.
        const QString base = server->baseUrl();
        server.reset(); // nothing listens there any more
        auto unreachable = finish(tools.serverCapabilities(base, std::nullopt));
        QVERIFY(unreachable.value && unreachable.value->isEmpty());

        server = std::make_unique<FakeBackend>();
        server->start();
        FakeResponse hang;
        hang.hang = true;
        server->on("GET", "/api/media-tools/capabilities", hang);
        TaskRunner slow(tools.serverCapabilities(server->baseUrl(), std::nullopt));
        // The clock may only move once the request has arrived; moved earlier, it could pass
        // before the time limit had started.
        QTRY_COMPARE(server->count("GET", "/api/media-tools/capabilities"), 1);
        // The limit is 10,000 ms: at 9,999 the task must still be waiting, and one more
        // millisecond ends it. The wait of 50 is real time, given so that an early finish would be
        // noticed.
        clock->advance(9'999);
        QVERIFY(!slow.wait(50));
        clock->advance(1);
        QVERIFY(slow.wait());
        QVERIFY(slow.outcome().value->isEmpty());
    }

    void detailText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("detail") << QByteArray("{\"detail\":\"  No ffmpeg \"}") << "No ffmpeg";
        // A blank detail is no use as a message, so the whole body is shown instead, trimmed only
        // on the outside.
        QTest::newRow("blank detail") << QByteArray(" {\"detail\":\"  \"}\n") << "{\"detail\":\"  \"}";
        // A detail that is not text is treated the same way: the raw body becomes the message.
        QTest::newRow("detail not text") << QByteArray("{\"detail\":5}") << "{\"detail\":5}";
        QTest::newRow("plain text") << QByteArray("\n  Bad Gateway  ") << "Bad Gateway";
        QTest::newRow("empty") << QByteArray("") << "Request failed";
        QTest::newRow("only spaces") << QByteArray("  \n") << "Request failed";
    }
    void detailText()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QCOMPARE(MediaRequest::detail(body), text);
    }

    void convertSendsFieldsAndFile()
    {
        const QString input = dir->filePath("clip one.mp4");
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(70000, 'v'));
        file.close();
        server->on("POST", "/api/media-tools/video-convert", FakeResponse::text("converted", 200, "video/mp4"));
        const auto outcome = finish(tools.serverConvert(server->baseUrl(), "video-convert", {{"target", ".mkv"}, {"quality", "low"}}, input,
                                                        QStringLiteral("tok")));
        QCOMPARE(outcome.value.value_or(QByteArray()), QByteArray("converted"));
        const RecordedRequest sent = server->requests().value(0);
        QCOMPARE(sent.header("Accept"), QByteArray("*/*"));
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
        QVERIFY(sent.header("Content-Type").startsWith("multipart/form-data"));
        const QByteArray &body = sent.body;
        const qsizetype target = body.indexOf("Content-Disposition: form-data; name=\"target\"\r\n\r\n.mkv\r\n");
        const qsizetype quality = body.indexOf("Content-Disposition: form-data; name=\"quality\"\r\n\r\nlow\r\n");
        const qsizetype filePart = body.indexOf("Content-Disposition: form-data; name=\"file\"; filename=\"clip one.mp4\"");
        // indexOf gives -1 for a missing part, so the chain proves that all three are there and in
        // this order, the fields as given and the file last.
        QVERIFY(target > 0 && quality > target && filePart > quality);
        // Searching for all 70000 bytes with the line breaks around them shows that the file
        // arrived complete and unchanged.
        QVERIFY(body.contains("Content-Type: application/octet-stream\r\n\r\n" + QByteArray(70000, 'v') + "\r\n"));

        // On an error status the message comes from the reply's detail and not from the status
        // code.
        server->on("POST", "/api/media-tools/audio-convert", FakeResponse::json(QJsonObject{{"detail", "No encoder"}}, 422));
        const auto failed = finish(tools.serverConvert(server->baseUrl(), "audio-convert", {}, input, std::nullopt));
        QCOMPARE(failureText(failed), QStringLiteral("No encoder"));
        QVERIFY(!server->requests().value(1).hasHeader("Authorization"));
    }

    void convertLimitCoversTheWaitForTheReply()
    {
        const QString input = dir->filePath("a.wav");
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is left empty, which is enough here: the backend takes the upload and then
        // never answers.
        file.close();
        FakeResponse hang;
        hang.hang = true;
        server->on("POST", "/api/media-tools/audio-convert", hang);
        TaskRunner slow(tools.serverConvert(server->baseUrl(), "audio-convert", {}, input, std::nullopt));
        QTRY_COMPARE(server->requests().size(), 1);
        // The limit is 1,200,000 ms, or 20 minutes, tested one millisecond before and at the mark.
        // Unlike the capabilities request, running out of time here is an error.
        clock->advance(1'199'999);
        QVERIFY(!slow.wait(50));
        clock->advance(1);
        QVERIFY(slow.wait());
        QVERIFY(errorText(slow.outcome().error).startsWith("TimeoutException"));
    }

    void convertMissingFileSendsNothing()
    {
        const QString missing = dir->filePath("gone.mp4");
        const auto outcome = finish(tools.serverConvert(server->baseUrl(), "video-capture", {}, missing, std::nullopt));
        QCOMPARE(failureText(outcome), "File not found: " + missing);
        // The file is checked before anything is sent, so the backend sees no request at all.
        QCOMPARE(server->requests().size(), 0);
    }

    // A file name cannot end its quoted value early nor start a header.
    void fileNameStaysInsideItsHeader()
    {
        // Holds a quote, a backslash and a line break, so the test needs a file system that allows
        // them in a name.
        const QString name = QStringLiteral("a\"b\\c\r\nX-Injected: 1.wav");
        const QString input = dir->filePath(name);
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        file.close();
        server->on("POST", "/api/media-tools/audio-convert", FakeResponse::text("ok"));
        QVERIFY(finish(tools.serverConvert(server->baseUrl(), "audio-convert", {}, input, std::nullopt)).value);
        // The quote and the backslash each get a backslash in front, while the line break is
        // removed, which joins "c" directly to "X-Injected".
        const QByteArray expected = "Content-Disposition: form-data; name=\"file\"; filename=\"a\\\"b\\\\cX-Injected: 1.wav\"\r\n";
        QVERIFY2(server->requests().value(0).body.contains(expected), server->requests().value(0).body.constData());
        QVERIFY(!server->requests().value(0).body.contains("\r\nX-Injected"));

        // The API client's own uploads use the same header.
        ApiClient api(server->baseUrl());
        server->on("POST", "/api/ai/voice/enroll", FakeResponse::json(QJsonObject{}));
        // The field name goes through the same treatment as the file name, so both get a quote
        // here.
        QVERIFY(finish(api.postMultipart({ApiClient::FilePart{"au\"dio", "v\"o\nice.wav", "audio/wav", "RIFF", {}}})).value);
        QVERIFY(server->requests("POST", "/api/ai/voice/enroll").value(0).body.contains(
            "Content-Disposition: form-data; name=\"au\\\"dio\"; filename=\"v\\\"oice.wav\"\r\n"));
        // Without a file name the parameter is left out altogether, which is the form used for
        // plain fields.
        QCOMPARE(MultipartForm::contentDisposition("f", std::nullopt), QByteArray("form-data; name=\"f\""));
    }

    void webDownloadGoesThroughAPartFile()
    {
        const QByteArray media(300000, 'm');
        server->on("POST", "/api/media-tools/download-video", FakeResponse::text(media, 200, "video/mp4"));
        // Neither folder exists yet, so the download has to create both.
        const QString output = dir->filePath("new/folder/download_1.download");
        const auto outcome = finish(tools.downloadFromWeb(server->baseUrl(), output, true, QStringLiteral("tok"), "https://v.example/w?a=1"));
        QVERIFY2(!outcome.error, qPrintable(failureText(outcome)));
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), media);
        // The part file is gone once the output is complete, so the output's presence means a
        // finished download.
        QVERIFY(!QFileInfo::exists(output + ".part"));
        const RecordedRequest sent = server->requests().value(0);
        // Compared byte for byte, so url must come before prefer_audio; a QJsonObject would sort
        // the keys the other way round.
        QCOMPARE(sent.body, QByteArray("{\"url\":\"https://v.example/w?a=1\",\"prefer_audio\":true}"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sent.header("Accept"), QByteArray("*/*"));
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
    }

    void webDownloadFailuresLeaveNoFile()
    {
        const QString output = dir->filePath("download_2.download");
        server->on("POST", "/api/media-tools/download-video", FakeResponse::json(QJsonObject{{"detail", "Unsupported URL"}}, 400));
        const auto failed = finish(tools.downloadFromWeb(server->baseUrl(), output, false, std::nullopt, "x"));
        QCOMPARE(failureText(failed), QStringLiteral("Unsupported URL"));
        // An error reply must not be saved as if it were media, under either name.
        QVERIFY(!QFileInfo::exists(output) && !QFileInfo::exists(output + ".part"));

        // Part of the body arrives (and is on disk, not the output), then the time-out.
        FakeResponse stall = FakeResponse::text(QByteArray(100000, 'm'));
        // The reply announces 100000 bytes but stops after 40000, which leaves the download open
        // in the middle.
        stall.stallAfterBytes = 40000;
        server->on("POST", "/api/media-tools/download-video", stall);
        TaskRunner slow(tools.downloadFromWeb(server->baseUrl(), output, false, std::nullopt, "x"));
        // Waiting for the bytes on disk shows that the body is written as it arrives and not
        // gathered in memory until the end.
        QTRY_VERIFY(QFileInfo(output + ".part").size() >= 40000);
        QVERIFY(!QFileInfo::exists(output));
        // The limit is 1,800,000 ms, or 30 minutes. When it runs out, the part file already on
        // disk has to be removed as well.
        clock->advance(1'799'999);
        QVERIFY(!slow.wait(50));
        clock->advance(1);
        QVERIFY(slow.wait());
        QVERIFY(errorText(slow.outcome().error).startsWith("TimeoutException"));
        QVERIFY(!QFileInfo::exists(output) && !QFileInfo::exists(output + ".part"));
    }
};

// Written by hand because the QtTest main macros run a single class. Both classes share one
// application object, which must exist first, as network requests and tasks need its event loop.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The results are joined with a bitwise or, so a failure in the first class is not hidden by a
    // pass in the second.
    int status = 0;
    {
        // The block ends this object before the server tests begin.
        MediaToolsTest local;
        status |= QTest::qExec(&local, argc, argv);
    }
    {
        MediaToolsServerTest server;
        status |= QTest::qExec(&server, argc, argv);
    }
    return status;
}

#include "test_media_tools.moc"
