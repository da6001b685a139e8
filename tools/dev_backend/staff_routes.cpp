// Score export of the development backend: any catalogue track gets a small
// made-up analysis, a drawn preview of a staff and tiny PDF, MusicXML and
// LilyPond files, all served from here. No transcription happens.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using DevHttp::failure;

namespace {
// Answers an export request with figures worked out from the track's length and the chosen
// options, plus links to a preview and three score files. The POST stores nothing: its links carry
// only the track id, and the media GET builds the requested file anew from that id and the track's
// title. The chosen tempo, key and time signature therefore shape the JSON reply but not the
// files, whose music is fixed. Both handlers look the track up in the catalogue before doing
// anything else.
constexpr qsizetype kMaxBody = 4096;
// The first entry is the default, and the number before the slash is used as the beats per
// measure.
const QStringList kTimeSignatures{QStringLiteral("4/4"), QStringLiteral("3/4"), QStringLiteral("6/8"),
                                  QStringLiteral("2/4")};

// The track id of /api/staff/tracks/<id> or /media/staff/<id>.<ext>; 0 when
// the segment is not a whole number.
qint64 idOf(const QString &segment)
{
    bool ok = false;
    // Only the part before the first dot is parsed, so "12" and "12.pdf" both give 12. A negative
    // number parses too, which is why the callers test for id > 0.
    const qint64 id = segment.section(QLatin1Char('.'), 0, 0).toLongLong(&ok);
    return ok ? id : 0;
}

// Two staves of five lines with a clef sign and a run of note heads, on white.
// Shapes only: the backend runs without a GUI application, so without fonts.
QByteArray stavePicture(qint64 seed)
{
    QImage image(720, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.4));
    for (int staff = 0; staff < 2; ++staff) {
        const qreal top = 40 + staff * 90;
        for (int line = 0; line < 5; ++line)
            p.drawLine(QPointF(20, top + line * 10), QPointF(700, top + line * 10));
        p.drawLine(QPointF(20, top), QPointF(20, top + 40));
        // Bar lines fall at 220, 380, 540 and 700; the last one closes the staff where its lines
        // end.
        for (int bar = 1; bar <= 4; ++bar)
            p.drawLine(QPointF(60 + bar * 160, top), QPointF(60 + bar * 160, top + 40));
        // A clef sign: a stem and a curl.
        QPainterPath clef;
        clef.moveTo(44, top + 50);
        clef.lineTo(44, top - 8);
        clef.cubicTo(56, top - 2, 56, top + 14, 40, top + 24);
        clef.cubicTo(28, top + 32, 36, top + 44, 48, top + 36);
        p.setPen(QPen(Qt::black, 2.2));
        p.drawPath(clef);
        // Back to the thin pen for the stems. The brush is set only after the clef is drawn and
        // cleared at the end of each staff, otherwise the second clef would be filled in.
        p.setPen(QPen(Qt::black, 1.4));
        p.setBrush(Qt::black);
        for (int note = 0; note < 16; ++note) {
            // A step is half a line gap, from 0 on the bottom line to 8 on the top line. The
            // result depends only on its inputs, so a track keeps its picture. For seed 12 on the
            // first staff, note 0 gives 84 % 9 = 3 and sits at 65; note 1 gives 89 % 9 = 8 and
            // sits at 40. The seed must not be negative, or the remainder could put notes below
            // the staff.
            const int step = int((seed * 7 + note * 5 + staff * 3) % 9);
            const QPointF head(100 + note * 38, top + 40 - step * 5);
            // The tilt applies to the head alone: restoring the painter before the stem is drawn
            // keeps the stem upright and the next note in place.
            p.save();
            p.translate(head);
            p.rotate(-20);
            p.drawEllipse(QPointF(), 6, 4.2);
            p.restore();
            p.drawLine(head + QPointF(5.5, 0), head + QPointF(5.5, -30));
        }
        p.setBrush(Qt::NoBrush);
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A one-page PDF that names the track.
QByteArray tinyPdf(const QString &title)
{
    // Parentheses and backslashes have a meaning inside a PDF text string, and characters outside
    // printable ASCII are dropped as well. "Café (live)" becomes "Caf live"; a title with no ASCII
    // at all leaves just the " - score" ending.
    QString safe;
    for (const QChar c : title) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != QLatin1Char('(') && c != QLatin1Char(')') && c != QLatin1Char('\\'))
            safe.append(c);
    }
    const QByteArray text = "BT /F1 18 Tf 72 720 Td (" + safe.left(80).toLatin1() + " - score) Tj ET";
    // Order matters: an object's number is its index plus one, and references such as "2 0 R" rely
    // on it. The stream length counts the text alone, without the line break before endstream.
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is written, as the cross-reference table needs the byte position
        // where "N 0 obj" begins.
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The size is one more than the number of objects because entry 0 is the head of the free
    // list. Each entry must be exactly 20 bytes, hence the ten padded digits and the space before
    // the line break.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Needed for titles holding &, < or a quote, which would otherwise break the XML.
QByteArray xmlEscaped(const QString &text) { return text.toHtmlEscaped().toUtf8(); }

QByteArray tinyMusicXml(const QString &title)
{
    // One division is a quarter note, so the duration of 4 is a whole note and fills the 4/4
    // measure.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<score-partwise version=\"3.1\">\n"
           "  <work><work-title>" + xmlEscaped(title) + "</work-title></work>\n"
           "  <part-list><score-part id=\"P1\"><part-name>Piano</part-name></score-part></part-list>\n"
           "  <part id=\"P1\"><measure number=\"1\">\n"
           "    <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
           "<clef><sign>G</sign><line>2</line></clef></attributes>\n"
           "    <note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>\n"
           "  </measure></part>\n"
           "</score-partwise>\n";
}

QByteArray tinyLilyPond(const QString &title)
{
    QString safe = title;
    // A quote would end the LilyPond string early and a backslash would start an escape, so both
    // are taken out.
    safe.remove(QLatin1Char('"')).remove(QLatin1Char('\\'));
    return "\\version \"2.24.0\"\n\\header { title = \"" + safe.toUtf8() + "\" }\n"
           "\\relative c' { \\clef treble \\time 4/4 c4 d e f | g1 }\n";
}
} // namespace

CLM_DEV_ROUTES(staff)
{
    backend.on("POST", "/api/staff/tracks/*", [&catalogue](const RecordedRequest &r) {
        const qint64 id = idOf(DevHttp::lastSegment(r));
        const QJsonObject track = id > 0 ? catalogue.track(id) : QJsonObject();
        if (track.isEmpty())
            return failure(404, QStringLiteral("Track not found"));
        const std::optional<QJsonObject> body = DevHttp::bodyObject(r, kMaxBody);
        if (!body)
            return failure(422, QStringLiteral("The body must be a JSON object"));
        const QJsonValue bass = body->value(QStringLiteral("include_bass"));
        const QJsonValue time = body->value(QStringLiteral("time_signature"));
        const QJsonValue bpm = body->value(QStringLiteral("bpm"));
        const QJsonValue key = body->value(QStringLiteral("key"));
        // Only an absent option falls back to its default; an explicit null is refused like any
        // other wrong type. A tempo of exactly 30 or 300 is accepted.
        if ((!bass.isUndefined() && !bass.isBool()) || (!time.isUndefined() && !kTimeSignatures.contains(time.toString()))
            || (!bpm.isUndefined() && (!bpm.isDouble() || bpm.toDouble() < 30 || bpm.toDouble() > 300))
            || (!key.isUndefined() && (!key.isString() || key.toString().trimmed().isEmpty())))
            return failure(422, QStringLiteral("Invalid export options"));

        const bool includeBass = bass.isUndefined() || bass.toBool();
        // A track without a length counts as 180 seconds, and a shorter one than 30 is treated as
        // 30.
        const double seconds = qMax(30.0, track.value(QStringLiteral("duration_sec")).toDouble(180));
        // Without a chosen tempo the id picks one of 96, 104, 112, 120 or 128, so the same track
        // gets the same answer each time.
        const double tempo = bpm.isUndefined() ? 96 + double(id % 5) * 8 : bpm.toDouble();
        const QString signature = time.isUndefined() ? kTimeSignatures.first() : time.toString();
        const int beats = signature.section(QLatin1Char('/'), 0, 0).toInt();
        // Beats in the whole track divided by beats per measure. Track 7 with 180 seconds and no
        // options has tempo 112: 336 beats, so 84 measures in 4/4, 336 melody notes and 168 bass
        // notes. In 6/8 the same track has 56 measures.
        const int measures = qMax(1, int(std::lround(seconds * tempo / 60.0 / qMax(1, beats))));
        // The file links are paths without a host, whereas the track link below starts with the
        // catalogue's base.
        const QString base = QStringLiteral("/media/staff/%1").arg(id);

        QJsonArray instruments{QJsonObject{{QStringLiteral("name"), QStringLiteral("Piano")}}};
        if (includeBass)
            instruments.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Bass")}});
        QJsonObject result{
            {QStringLiteral("bpm"), tempo},
            {QStringLiteral("key"), key.isUndefined() ? QStringLiteral("C") : key.toString().trimmed()},
            {QStringLiteral("time_signature"), signature},
            {QStringLiteral("melody_count"), measures * 4},
            {QStringLiteral("bass_count"), includeBass ? measures * 2 : 0},
            {QStringLiteral("measure_count"), measures},
            {QStringLiteral("engine"), QStringLiteral("lilypond")},
            {QStringLiteral("instruments"), instruments},
            {QStringLiteral("preview_url"), base + QStringLiteral(".png")},
            {QStringLiteral("pdf_url"), base + QStringLiteral(".pdf")},
            {QStringLiteral("musicxml_url"), base + QStringLiteral(".musicxml")},
            {QStringLiteral("ly_url"), base + QStringLiteral(".ly")},
            {QStringLiteral("link"), QStringLiteral("%1/track/%2").arg(catalogue.base()).arg(id)},
        };
        return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("result"), result}});
    });

    backend.on("GET", "/media/staff/*", [&catalogue](const RecordedRequest &r) {
        const QString name = DevHttp::lastSegment(r);
        const qint64 id = idOf(name);
        const QJsonObject track = id > 0 ? catalogue.track(id) : QJsonObject();
        if (track.isEmpty())
            return DevHttp::notFound();
        const QString title = track.value(QStringLiteral("title")).toString();
        // Everything after the first dot must match, so "12.x.pdf" is not found, nor is a name
        // without an extension.
        const QString extension = name.section(QLatin1Char('.'), 1);
        if (extension == QLatin1String("png"))
            return FakeResponse::text(stavePicture(id), 200, "image/png");
        if (extension == QLatin1String("pdf"))
            return FakeResponse::text(tinyPdf(title), 200, "application/pdf");
        if (extension == QLatin1String("musicxml"))
            return FakeResponse::text(tinyMusicXml(title), 200, "application/vnd.recordare.musicxml+xml");
        if (extension == QLatin1String("ly"))
            return FakeResponse::text(tinyLilyPond(title), 200, "text/x-lilypond; charset=utf-8");
        return DevHttp::notFound();
    });
}
