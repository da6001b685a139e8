/*
 * Checks which font faces really draw a text, and that the Discover icon has ink in the right
 * places. The font tests lay text out with Qt and read the family and weight from the resulting
 * glyph runs, because a requested font says nothing about the fallback that Qt picks. They depend
 * on the application font that initTestCase() sets once before the other slots run. The icon test
 * needs no fonts: it paints into an image and samples single pixels.
 */
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/player_style.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QtEndian>
#include <QtTest>

namespace {
struct Run {
    QString family;
    // Stays 0 when the table is missing or too short to hold a weight.
    int weightClass = 0; // of the face itself, from its OS/2 table
};

// The faces that draw `text` in `font`, one per glyph run.
QList<Run> runsOf(const QString &text, const QFont &font)
{
    // A layout yields glyph runs only after a line has been created. The very wide line keeps the
    // whole text on it, so nothing is left out of the result.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
    QList<Run> out;
    // Qt starts a new run where the face changes, so text that needs a fallback gives several
    // entries, each with its own raw font.
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QByteArray os2 = raw.fontTable("OS/2");
        Run r;
        r.family = raw.familyName();
        // The weight is a big-endian 16-bit number at byte offset 4, hence the minimum of 6 bytes.
        // Bytes 02 BC, for example, read as 700.
        if (os2.size() >= 6)
            r.weightClass = qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(os2.constData()) + 4);
        out << r;
    }
    return out;
}

// A case-sensitive substring test, so regional variants such as "Noto Sans CJK SC" and "Noto Sans
// CJK JP" both count.
bool isCjkFamily(const QString &family) { return family.contains(QStringLiteral("CJK")); }
} // namespace

class FontsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Starts from the system's general font, so the families added by Fonts sit on a known base.
    // The tests that read QApplication::font() rely on this.
    void initTestCase()
    {
        QApplication::setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        Fonts::applyToApplication();
    }

    void theFallbacksAreABoldCapableCjkFaceAndColourEmoji()
    {
        const QStringList fallbacks = Fonts::fallbackFamilies();
        QVERIFY2(!fallbacks.isEmpty() && isCjkFamily(fallbacks.first()), qPrintable(fallbacks.join(", ")));
        QVERIFY(fallbacks.contains(QStringLiteral("Noto Color Emoji")));
        bool bold = false;
        // One style at Bold or heavier is enough; without it a bold heading would have no real
        // bold face to use.
        for (const QString &style : QFontDatabase::styles(fallbacks.first()))
            bold = bold || QFontDatabase::weight(fallbacks.first(), style) >= QFont::Bold;
        QVERIFY(bold);
        // The application font carries them after its own family.
        const QStringList families = QApplication::font().families();
        // Strictly larger, because at least one family must come before the fallbacks. With one
        // own family and two fallbacks the size is 3, and mid(1) has to equal the fallback list.
        QVERIFY(families.size() > fallbacks.size());
        QCOMPARE(families.mid(families.size() - fallbacks.size()), fallbacks);
        QCOMPARE(Fonts::text(), families.first());
    }

    // The rows build a font by each route the interface uses. Semibold rows count as headings too,
    // so a request for weight 600 must still end in a face of at least 700.
    void aChineseHeadingIsDrawnInABoldCjkFace_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<bool>("heading");
        QFont app = QApplication::font();
        app.setPixelSize(24);
        app.setWeight(QFont::Bold);
        QTest::newRow("kit, bold heading") << Fonts::font(Fonts::text(), 24, QFont::Bold) << true;
        QTest::newRow("kit, semibold heading") << Fonts::font(Fonts::poppins(), 22, QFont::DemiBold) << true;
        QTest::newRow("application font, bold") << app << true;
        QTest::newRow("sidebar heading") << PlayerStyle::font(15, QFont::DemiBold) << true;
        // The display helpers are also given the text. The test itself draws the same four
        // characters for every row, whatever text was passed here.
        QTest::newRow("page heading (display face)") << Fonts::display(32, QStringLiteral("发现音乐")) << true;
        QTest::newRow("track title (display face)") << PlayerStyle::display(26, QStringLiteral("晴天 Sunny")) << true;
        QTest::newRow("body text") << Fonts::font(Fonts::text(), 14) << false;
    }

    void aChineseHeadingIsDrawnInABoldCjkFace()
    {
        QFETCH(QFont, font);
        QFETCH(bool, heading);
        const QList<Run> runs = runsOf(QStringLiteral("发现音乐"), font);
        // Without this check an empty list would skip the loop and pass.
        QVERIFY(!runs.isEmpty());
        for (const Run &run : runs) {
            QVERIFY2(isCjkFamily(run.family), qPrintable(run.family));
            // Body text must stay under 600, so that a bold fallback does not make all Chinese
            // text heavy. The lower bound rejects a weight that could not be read.
            if (heading)
                QVERIFY2(run.weightClass >= 700, qPrintable(QString::number(run.weightClass)));
            else
                QVERIFY2(run.weightClass > 0 && run.weightClass < 600, qPrintable(QString::number(run.weightClass)));
        }
    }

    void theDisplayFaceIsNotThickenedForLatinText()
    {
        if (!Fonts::hasRighteous())
            QSKIP("the display face's file is not installed");
        // Latin titles keep the single-weight display face, drawn at its own
        // weight (not thickened).
        auto draw = [](const QFont &font) {
            // A new QImage has undefined pixels, so it is filled before drawing; otherwise two
            // equal drawings could differ.
            QImage image(400, 60, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Discover"));
            return image;
        };
        const QList<Run> runs = runsOf(QStringLiteral("Discover"), Fonts::display(32));
        // A single run means that no letter fell back to another face.
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().family, Fonts::righteous());
        // Pixels are compared because synthetic bolding leaves the face's own weight value
        // unchanged, so runsOf() could not reveal it.
        QCOMPARE(draw(Fonts::display(32)), draw(Fonts::font(Fonts::righteous(), 32)));
    }

    void anEmojiInANameIsDrawnInColour()
    {
        // The emoji lies outside the letters' face and gets its own run, so it is enough that one
        // of the runs uses the emoji family.
        const QList<Run> runs = runsOf(QStringLiteral("Ana \U0001F3A7"), Fonts::font(Fonts::text(), 14));
        bool emoji = false;
        for (const Run &run : runs)
            emoji = emoji || run.family == QStringLiteral("Noto Color Emoji");
        QVERIFY(emoji);
    }

    void theSidebarTheSnackBarAndAFormLabelShareOneFamily()
    {
        QWidget window;
        window.resize(900, 600);
        FormField field(&window);
        field.setLabel(QStringLiteral("Display name"));
        auto *label = field.findChild<QLabel *>();
        QVERIFY(label);
        SnackBarHost *host = SnackBarHost::of(&window);
        QVERIFY(host);
        host->showMessage(QStringLiteral("Saved"));
        auto *snackText = host->findChild<PlainLabel *>();
        QVERIFY(snackText);
        const QFont sidebar = PlayerStyle::font(13, QFont::DemiBold);

        // QFontInfo gives the family that was actually resolved, whereas QFont::family() would
        // only repeat the request.
        const QString family = QFontInfo(sidebar).family();
        QVERIFY(!family.isEmpty());
        QCOMPARE(QFontInfo(snackText->font()).family(), family);
        QCOMPARE(QFontInfo(label->font()).family(), family);
        QCOMPARE(QFontInfo(Fonts::font(Fonts::poppins(), 14)).family(), family);
    }

    // The Discover tab's compass, on the 24-unit grid drawn at 96 px: the
    // needle runs from south-west to north-east through the centre.
    void theDiscoverIconIsACompass_data()
    {
        QTest::addColumn<bool>("outlined");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("inked");
        // Both points lie 1.46 units from the centre (12, 12) on each axis. y grows downwards, so
        // north-east has the larger x and the smaller y.
        const QPointF north(13.46, 10.54), south(10.54, 13.46);
        QTest::newRow("selected: north needle cut out") << false << north << false;
        QTest::newRow("selected: south needle cut out") << false << south << false;
        QTest::newRow("selected: pivot") << false << QPointF(12, 12) << true;
        QTest::newRow("selected: disk beside the needle") << false << QPointF(7, 7) << true;
        QTest::newRow("selected: outside the disk") << false << QPointF(1, 1) << false;
        QTest::newRow("unselected: solid north needle") << true << north << true;
        QTest::newRow("unselected: hollow south needle") << true << south << false;
        QTest::newRow("unselected: ring") << true << QPointF(12, 2.7) << true;
        QTest::newRow("unselected: inside the ring, beside the needle") << true << QPointF(7, 7) << false;
        QTest::newRow("unselected: west tick") << true << QPointF(3.8, 12) << true;
    }

    void theDiscoverIconIsACompass()
    {
        QFETCH(bool, outlined);
        QFETCH(QPointF, at);
        QFETCH(bool, inked);
        QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter p(&image);
            if (outlined)
                Icons::paintOutlined(p, QRectF(0, 0, 96, 96), Icons::Explore, Qt::black, 4.8);
            else
                Icons::paint(p, QRectF(0, 0, 96, 96), Icons::Explore, Qt::black);
        }
        // 96 px over 24 units is 4 px per unit, so the north point (13.46, 10.54) samples pixel
        // (53, 42).
        const int alpha = qAlpha(image.pixel(int(at.x() * 4), int(at.y() * 4)));
        // The wide gap between 40 and 200 tolerates slight antialiasing but fails a sample that
        // falls on a half-covered edge.
        if (inked)
            QVERIFY2(alpha > 200, qPrintable(QString::number(alpha)));
        else
            QVERIFY2(alpha < 40, qPrintable(QString::number(alpha)));
    }
};

QTEST_MAIN(FontsTest)
#include "test_fonts.moc"
