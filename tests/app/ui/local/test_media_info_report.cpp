// The media report as plain values: rows, fallbacks, duration text, the
// copied text and the picker entries.
#include "ui/local/media_info_report.h"

#include <QtTest>

namespace {
using Kind = LocalMediaTrack::Kind;

// Shortens the construction of a track. Leaving out `fields` gives a track with an id and nothing
// known about it, as the selection tests need.
LocalMediaTrack track(Kind kind, const QString &id, QVariantMap fields = {}) { return {kind, id, std::move(fields)}; }

// Returns the value of the first row with that label. The marker for a missing row differs from an
// empty value, which "Complete name" may legitimately have. `section` must be a valid index: 0
// general, 1 video, 2 audio, 3 text.
QString valueOf(const QList<MediaInfoSection> &sections, int section, const QString &label)
{
    for (const MediaInfoRow &row : sections.at(section).rows)
        if (row.label == label)
            return row.value;
    return QStringLiteral("<missing %1>").arg(label);
}

// These lists are compared as a whole with the report's labels, so their order is part of the
// expectation. A row that is added, renamed or moved has to be changed here too.
const QStringList kGeneral{"Complete name", "File name", "Format / ext", "Duration", "Overall bit rate"};
// 22 labels, a number that the newline count of the copied text depends on.
const QStringList kVideo{"Format", "Codec ID", "Decoder", "Width \u00d7 Height", "Display size", "Aspect ratio",
                         "Pixel aspect (PAR)", "Frame rate", "Bit rate", "Color space / matrix", "Color levels",
                         "Color primaries", "Transfer / gamma", "Chroma location", "Pixel format", "HW pixel format",
                         "Bit depth (avg bpp)", "Scan / rotation", "Stereo 3D", "Alpha", "Language", "Title"};
// 10 labels, also part of that newline count.
const QStringList kAudio{"Format", "Codec ID", "Decoder", "Sample rate", "Channels", "Channel count",
                         "Bit depth / sample format", "Language", "Bit rate", "Title"};
const QStringList kText{"Format", "Codec ID", "Language", "Title", "External"};

// Reduces a section to its labels, so that the row layout can be checked apart from the values.
QStringList labels(const MediaInfoSection &section)
{
    QStringList out;
    for (const MediaInfoRow &row : section.rows)
        out.append(row.label);
    return out;
}
} // namespace

// Feeds hand-built LocalMediaInfo values into the report functions and checks the strings that
// come out. No player, engine or widget is involved.
class MediaInfoReportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyPlayerShowsEveryLabelWithPlaceholders()
    {
        // No item and an empty info still give all four sections with all their rows; unknown
        // values change the text of a row, not its presence.
        const QList<MediaInfoSection> s = MediaInfoReport::sections(std::nullopt, LocalMediaInfo::empty());
        QCOMPARE(s.size(), 4);
        QCOMPARE(labels(s.at(0)), kGeneral);
        QCOMPARE(labels(s.at(1)), kVideo);
        QCOMPARE(labels(s.at(2)), kAudio);
        QCOMPARE(labels(s.at(3)), kText);
        QCOMPARE(valueOf(s, 0, "Complete name"), QString());
        QCOMPARE(valueOf(s, 0, "File name"), QStringLiteral("\u2014"));
        QCOMPARE(valueOf(s, 0, "Format / ext"), QStringLiteral("\u2014"));
        QCOMPARE(valueOf(s, 0, "Duration"), QStringLiteral("00:00"));
        QCOMPARE(valueOf(s, 0, "Overall bit rate"), QStringLiteral("\u2014"));
        // Starts at 1 because the general section has two values that are not dashes, the empty
        // name and 00:00. In the others "External" alone has a wording of its own.
        for (int i = 1; i < 4; ++i)
            for (const MediaInfoRow &row : s.at(i).rows)
                if (row.label != QLatin1String("External"))
                    QVERIFY2(row.value == QStringLiteral("\u2014"), qPrintable(row.label + ": " + row.value));
        QCOMPARE(valueOf(s, 3, "External"), QStringLiteral("Embedded / none"));

        const QString copied = MediaInfoReport::copyText(s);
        // The first heading follows the title line directly, while the later headings have a blank
        // line before them.
        QVERIFY(copied.startsWith(QStringLiteral("Calimora Music Player \u2014 Media info\nGeneral\nComplete name: \nFile name: \u2014\n")));
        QVERIFY(copied.contains(QStringLiteral("\n\nVideo\nFormat: \u2014\n")));
        QVERIFY(copied.contains(QStringLiteral("\n\nAudio\nFormat: \u2014\n")));
        // The copied heading is "Text", although the sheet shows a localised title for that
        // section.
        QVERIFY(copied.endsWith(QStringLiteral("\n\nText\nFormat: \u2014\nCodec ID: \u2014\nLanguage: \u2014\nTitle: \u2014\nExternal: Embedded / none\n")));
        // One title line, four headings, three blank lines between the sections, then 5 + 22 + 10
        // + 5 rows: 50 newlines, the last row's included.
        QCOMPARE(copied.count(QLatin1Char('\n')), 1 + 4 + 3 + 5 + 22 + 10 + 5);
        // The newline in front ties each label to the start of a line, so a label that is merely
        // part of a longer one cannot satisfy the check.
        for (const QString &label : kVideo + kAudio)
            QVERIFY2(copied.contains(QLatin1Char('\n') + label + QStringLiteral(": ")), qPrintable(label));

        // Without an item, the engine's path stands in; file name and format stay unknown.
        LocalMediaInfo info;
        // Only the path is set here, which leaves the engine's path as the single possible source
        // of the name.
        info.path = QStringLiteral("/m/x.mkv");
        QCOMPARE(valueOf(MediaInfoReport::sections(std::nullopt, info), 0, "Complete name"), info.path);
    }

    void generalRowsFollowTheItem_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("format");
        QTest::newRow("file") << "/music/Artist - Song.mp3" << "Artist - Song.mp3" << "MP3";
        QTest::newRow("upper-case ext") << "/v/Clip.Final.MKV" << "Clip.Final.MKV" << "MKV";
        // Without a dot in the name there is no extension to show, so the format is the dash and
        // not an empty text.
        QTest::newRow("no ext") << "/v/README" << "README" << "\u2014";
        // For a stream the last part of the URL path serves as the file name, and its extension as
        // the format.
        QTest::newRow("stream") << "https://host/media/live.m3u8" << "live.m3u8" << "M3U8";
    }
    void generalRowsFollowTheItem()
    {
        QFETCH(QString, path);
        QFETCH(QString, fileName);
        QFETCH(QString, format);
        LocalMediaInfo info;
        // Differs from every item path in the table, which proves that the item's path wins over
        // the engine's when both exist.
        info.path = QStringLiteral("/other");
        // 3725 seconds are one hour (3600), two minutes (120) and five seconds, hence 1:02:05.
        info.durationMs = 3725000;
        // No track is listed, so this bit rate is what the overall row has to show: 320000 b/s as
        // 320 kb/s.
        info.audioBitrate = 320000;
        const auto s = MediaInfoReport::sections(LocalMediaItem::fromPath(path), info);
        QCOMPARE(valueOf(s, 0, "Complete name"), path);
        QCOMPARE(valueOf(s, 0, "File name"), fileName);
        QCOMPARE(valueOf(s, 0, "Format / ext"), format);
        QCOMPARE(valueOf(s, 0, "Duration"), QStringLiteral("1:02:05"));
        QCOMPARE(valueOf(s, 0, "Overall bit rate"), QStringLiteral("320 kb/s"));
    }

    void durationText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        // A negative time is shown like zero, not with a minus sign.
        QTest::newRow("negative") << qint64(-5000) << "00:00";
        QTest::newRow("59 s") << qint64(59000) << "00:59";
        // Milliseconds are cut off, not rounded: 59999 ms stays at 59 seconds and does not turn
        // into 01:00.
        QTest::newRow("59.9 s") << qint64(59999) << "00:59";
        QTest::newRow("one minute") << qint64(60000) << "01:00";
        QTest::newRow("just under an hour") << qint64(3599000) << "59:59";
        // From 3600 seconds on an hour part appears without a leading zero; below that the text
        // has two parts, as in 59:59.
        QTest::newRow("one hour") << qint64(3600000) << "1:00:00";
        QTest::newRow("3725 s") << qint64(3725000) << "1:02:05";
        // 36000 + 61 seconds are ten hours, one minute and one second. The minutes keep their
        // leading zero after the hour.
        QTest::newRow("long") << qint64(36000000 + 61000) << "10:01:01";
    }
    void durationText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(MediaInfoReport::durationText(ms), text);
    }

    void videoRowsReadParamsAndTrack()
    {
        LocalMediaInfo info;
        // The `demux-` fields are what the track itself states. They serve as the fallback for the
        // values of the engine that the later part of this test sets.
        info.tracks.video.append(track(Kind::video, "1",
                                       {{"codec", "h264"}, {"decoder-desc", "h264 (H.264 / AVC)"}, {"demux-w", 640}, {"demux-h", 360},
                                        {"demux-fps", 25.0}, {"demux-bitrate", 1411200}, {"demux-par", 1.0}, {"lang", "eng"},
                                        {"title", "Main"}}));
        // Holds no "aspect" and no hardware pixel format on purpose: the first must fall back to
        // the track's demux-par, the second must show the dash.
        info.videoParams = {{"dw", 640}, {"dh", 360}, {"par", 1.0}, {"colormatrix", "bt.601"}, {"colorlevels", "limited"},
                            {"primaries", "bt.601-525"}, {"gamma", "bt.1886"}, {"chroma-location", "mpeg2/4/h264"},
                            {"pixelformat", "yuv420p"}, {"average-bpp", 12}, {"rotate", 90}, {"stereo-in", "mono"}};
        // The selected track in `info` is left at its default, and the video rows are still filled
        // from the listed stream. Subtitles behave differently, as the subtitle test shows.
        auto s = MediaInfoReport::sections(std::nullopt, info);
        QCOMPARE(valueOf(s, 1, "Format"), QStringLiteral("h264"));
        QCOMPARE(valueOf(s, 1, "Codec ID"), QStringLiteral("h264"));
        QCOMPARE(valueOf(s, 1, "Decoder"), QStringLiteral("h264 (H.264 / AVC)"));
        QCOMPARE(valueOf(s, 1, "Width \u00d7 Height"), QStringLiteral("640 \u00d7 360")); // from the track
        QCOMPARE(valueOf(s, 1, "Display size"), QStringLiteral("640 \u00d7 360"));
        QCOMPARE(valueOf(s, 1, "Aspect ratio"), QStringLiteral("1.000")); // the track's pixel aspect stands in
        QCOMPARE(valueOf(s, 1, "Pixel aspect (PAR)"), QStringLiteral("1.000"));
        QCOMPARE(valueOf(s, 1, "Frame rate"), QStringLiteral("25.000 FPS"));
        // 1411200 b/s passes one million and is shown in megabits with two decimals: 1.4112
        // becomes 1.41.
        QCOMPARE(valueOf(s, 1, "Bit rate"), QStringLiteral("1.41 Mb/s"));
        QCOMPARE(valueOf(s, 1, "Color space / matrix"), QStringLiteral("bt.601"));
        QCOMPARE(valueOf(s, 1, "Pixel format"), QStringLiteral("yuv420p"));
        QCOMPARE(valueOf(s, 1, "HW pixel format"), QStringLiteral("\u2014"));
        QCOMPARE(valueOf(s, 1, "Bit depth (avg bpp)"), QStringLiteral("12"));
        QCOMPARE(valueOf(s, 1, "Scan / rotation"), QStringLiteral("90\u00b0"));
        QCOMPARE(valueOf(s, 1, "Alpha"), QStringLiteral("\u2014"));
        QCOMPARE(valueOf(s, 1, "Language"), QStringLiteral("eng"));
        QCOMPARE(valueOf(s, 1, "Title"), QStringLiteral("Main"));

        // The engine's own size and aspect win over the track's; one side alone is not a size.
        info.width = 1280;
        info.height = 720;
        // 16 / 9 = 1.7777..., rounded to three decimals as 1.778. It now replaces the 1.000 taken
        // from the track.
        info.videoParams.insert("aspect", 16.0 / 9.0);
        // Leaves "dw" without its partner, so the display size must become a dash and not a
        // half-filled pair.
        info.videoParams.remove("dh");
        s = MediaInfoReport::sections(std::nullopt, info);
        QCOMPARE(valueOf(s, 1, "Width \u00d7 Height"), QStringLiteral("1280 \u00d7 720"));
        QCOMPARE(valueOf(s, 1, "Aspect ratio"), QStringLiteral("1.778"));
        QCOMPARE(valueOf(s, 1, "Display size"), QStringLiteral("\u2014"));
        // With the width of 1280 alone the engine's size is dropped as a whole. The row returns to
        // the track's 640 × 360 and does not mix 1280 with 360.
        info.height.reset();
        QCOMPARE(valueOf(MediaInfoReport::sections(std::nullopt, info), 1, "Width \u00d7 Height"), QStringLiteral("640 \u00d7 360"));
    }

    void audioFallbacks_data()
    {
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        const QVariantMap none;
        // Gives nearly every row a second source, with values that differ from the tracks' fields,
        // so the text found tells which source was used.
        const QVariantMap params{{"format", "floatp"}, {"samplerate", 48000}, {"hr-channels", "stereo"},
                                 {"channels", "fl-fr"}, {"channel-count", 2}};
        // 44100 Hz keeps its decimal as 44.1 kHz, whereas 48000 Hz in the next row is shown as 48
        // and not 48.0.
        QTest::newRow("rate from track") << QVariantMap{{"demux-samplerate", 44100}} << params << "Sample rate" << "44.1 kHz";
        QTest::newRow("rate from params") << none << params << "Sample rate" << "48 kHz";
        QTest::newRow("rate unknown") << none << none << "Sample rate" << "\u2014";
        QTest::newRow("format from codec") << QVariantMap{{"codec", "aac"}} << params << "Format" << "aac";
        // "Format" may borrow the sample format when the codec is unknown. The last row of the
        // table shows that "Codec ID" does not.
        QTest::newRow("format from params") << none << params << "Format" << "floatp";
        QTest::newRow("sample format") << QVariantMap{{"codec", "aac"}} << params << "Bit depth / sample format" << "floatp";
        // The four layout rows step down the order of preference: the track's own layout, the
        // readable name, the raw speaker list, and last the plain number of channels.
        QTest::newRow("layout from track") << QVariantMap{{"demux-channels", "5.1"}} << params << "Channels" << "5.1";
        QTest::newRow("layout readable") << none << params << "Channels" << "stereo";
        QTest::newRow("layout raw") << none << QVariantMap{{"channels", "fl-fr"}, {"channel-count", 2}} << "Channels" << "fl-fr";
        QTest::newRow("layout count") << none << QVariantMap{{"channel-count", 2}} << "Channels" << "2";
        // The channel count tries the track's two fields first and then the parameters: 6, 1 and 2
        // each come from a different source.
        QTest::newRow("count from track") << QVariantMap{{"demux-channel-count", 6}} << params << "Channel count" << "6";
        QTest::newRow("count audio-channels") << QVariantMap{{"audio-channels", 1}} << params << "Channel count" << "1";
        QTest::newRow("count from params") << none << params << "Channel count" << "2";
        QTest::newRow("bit rate of track") << QVariantMap{{"demux-bitrate", 128000}} << params << "Bit rate" << "128 kb/s";
        QTest::newRow("bit rate of info") << none << params << "Bit rate" << "320 kb/s";
        QTest::newRow("codec id unknown") << none << params << "Codec ID" << "\u2014";
    }
    void audioFallbacks()
    {
        QFETCH(QVariantMap, fields);
        QFETCH(QVariantMap, params);
        QFETCH(QString, label);
        QFETCH(QString, value);
        LocalMediaInfo info;
        info.tracks.audio.append(track(Kind::audio, "1", fields));
        info.audioParams = params;
        // Set for every row of the table. It shows up only as the bit rate of a track that states
        // none, 320 kb/s; a demux-bitrate of its own wins.
        info.audioBitrate = 320000;
        QCOMPARE(valueOf(MediaInfoReport::sections(std::nullopt, info), 2, label), value);
    }

    void subtitleSelection_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("external");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("externalText");
        QTest::newRow("auto") << "auto" << false << "\u2014" << "Embedded / none";
        // The list contains an external track here, but with subtitles off the row still reads
        // "Embedded / none": being listed is not enough, it has to be selected.
        QTest::newRow("no") << "no" << true << "\u2014" << "Embedded / none";
        QTest::newRow("embedded") << "3" << false << "subrip" << "Embedded / none";
        QTest::newRow("external") << "4" << true << "ass" << "Yes";
    }
    void subtitleSelection()
    {
        QFETCH(QString, selected);
        QFETCH(bool, external);
        QFETCH(QString, codec);
        QFETCH(QString, externalText);
        LocalMediaInfo info;
        info.tracks.subtitle.append(track(Kind::subtitle, "3", {{"codec", "subrip"}, {"lang", "fre"}, {"external", false}}));
        info.tracks.subtitle.append(track(Kind::subtitle, "4", {{"codec", "ass"}, {"title", "Signs"}, {"external", external}}));
        // The selection carries an id and no fields. Codec, language and title can thus come only
        // from the listed track with the same id, and "auto" and "no" match none.
        info.track.subtitle = track(Kind::subtitle, selected);
        const auto s = MediaInfoReport::sections(std::nullopt, info);
        QCOMPARE(valueOf(s, 3, "Format"), codec);
        QCOMPARE(valueOf(s, 3, "Codec ID"), codec);
        QCOMPARE(valueOf(s, 3, "External"), externalText);
        if (selected == QLatin1String("3"))
            QCOMPARE(valueOf(s, 3, "Language"), QStringLiteral("fre"));
        // Length tells the pseudo ids "auto" and "no" from the real ids "3" and "4", which have
        // one character.
        if (selected.size() > 1)
            QCOMPARE(valueOf(s, 3, "Title"), QStringLiteral("\u2014"));
    }

    void trackEntryText_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<QString>("text");
        // The id "no" decides alone: the title in the fields is ignored.
        QTest::newRow("off") << "no" << QVariantMap{{"title", "x"}} << "Off";
        QTest::newRow("lang and codec") << "2" << QVariantMap{{"lang", "eng"}, {"codec", "aac"}} << "eng \u00b7 aac \u00b7 #2";
        // The parts have a fixed order: title, language, codec, and the id with a hash sign at the
        // end.
        QTest::newRow("all three") << "1" << QVariantMap{{"title", "Commentary"}, {"lang", "fre"}, {"codec", "opus"}}
                                   << "Commentary \u00b7 fre \u00b7 opus \u00b7 #1";
        // An empty title counts like a missing one, so no separator is left at the front.
        QTest::newRow("empty ones skipped") << "5" << QVariantMap{{"title", ""}, {"codec", "subrip"}} << "subrip \u00b7 #5";
        QTest::newRow("id only") << "7" << QVariantMap() << "#7";
    }
    void trackEntryText()
    {
        QFETCH(QString, id);
        QFETCH(QVariantMap, fields);
        QFETCH(QString, text);
        QCOMPARE(MediaInfoReport::trackEntryText(track(Kind::audio, id, fields)), text);
    }

    void pickerChoices()
    {
        // A default track list already holds pseudo entries, of which just "Off" is offered to the
        // user.
        const QList<LocalMediaTrack> offered = MediaInfoReport::offeredTracks(LocalMediaTracks().audio);
        QCOMPARE(offered.size(), 1); // only "Off" before anything is open
        QCOMPARE(MediaInfoReport::trackEntryText(offered.first()), QStringLiteral("Off"));
        // The automatic selection is not among the offered rows, so the picker falls back to the
        // first one, "Off".
        QCOMPARE(MediaInfoReport::shownIndex(LocalMediaTrack::autoTrack(Kind::audio), offered), 0);

        QList<LocalMediaTrack> list = LocalMediaTracks().audio;
        // Appended to the default entries, the two streams give three offered rows: "no" at index
        // 0, then "1" and "2".
        list << track(Kind::audio, "1") << track(Kind::audio, "2");
        const QList<LocalMediaTrack> two = MediaInfoReport::offeredTracks(list);
        QCOMPARE(two.size(), 3);
        QCOMPARE(two.at(0).id, QStringLiteral("no"));
        // The lookup goes by id: the extra language field, which the listed track lacks, does not
        // prevent the match.
        QCOMPARE(MediaInfoReport::shownIndex(track(Kind::audio, "2", {{"lang", "x"}}), two), 2);
        QCOMPARE(MediaInfoReport::shownIndex(track(Kind::audio, "9"), two), 0);
        // With no rows at all there is no valid index to fall back to; -1 is also what a QComboBox
        // uses for no selection.
        QCOMPARE(MediaInfoReport::shownIndex(track(Kind::audio, "1"), {}), -1);
    }
};

// Runs on a QCoreApplication without a GUI, so the report code must stay free of widgets.
QTEST_GUILESS_MAIN(MediaInfoReportTest)
#include "test_media_info_report.moc"
