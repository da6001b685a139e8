/*
 * Checks the visual helpers of the UI kit mostly by rendering them into images and reading single
 * pixels: QR codes, captures, icons, labels, gradients, blur and shadows. Most widgets are drawn
 * with grab() or a capture call and are not shown first. Sample points are chosen well inside a
 * region or well away from an edge, so the expected colour follows from the geometry set up in the
 * same test. Changing a size, offset or blur strength therefore means working out the sampled
 * points again.
 */
#include "manual_scheduler.h"
#include "ui/kit/backdrop_blur.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/fonts.h"
#include "ui/kit/haptics.h"
#include "ui/kit/icons.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/qr_code.h"
#include "ui/kit/qr_code_view.h"
#include "ui/kit/view_capture.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QtTest>

namespace {
// Paints its left half red and its right half blue.
class TwoTone : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(0, 0, width() / 2, height(), Qt::red);
        // Takes what the left half leaves, so an odd width is covered too: 201 splits into 100 and
        // 101.
        p.fillRect(width() / 2, 0, width() - width() / 2, height(), Qt::blue);
    }
};

// Compares a 7×7 square with the finder pattern: a dark outer ring, a light ring inside it and a
// dark 3×3 core. Light modules are checked too; at (1, 1), for example, ring and core are both
// false, so a dark module fails.
bool finderAt(const QrCode &code, int left, int top)
{
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
            const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            if (code.isDark(left + x, top + y) != (ring || core))
                return false;
        }
    }
    return true;
}
} // namespace

class UiKitMediaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void qrCodeHasAReadableSymbol_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("track link") << "http://127.0.0.1:8765/t/812";
        QTest::newRow("unicode") << QStringLiteral("歌词 · Paroles · 가사");
        QTest::newRow("long") << QString(600, QLatin1Char('x'));
    }

    void qrCodeHasAReadableSymbol()
    {
        QFETCH(QString, text);
        const auto code = QrCode::encode(text);
        QVERIFY(code);
        // Version v is 17 + 4·v modules on a side, with the three finder
        // patterns in the corners.
        QVERIFY(code->version() >= 1 && code->version() <= 40);
        QCOMPARE(code->size(), 17 + 4 * code->version());
        QVERIFY(finderAt(*code, 0, 0));
        QVERIFY(finderAt(*code, code->size() - 7, 0));
        QVERIFY(finderAt(*code, 0, code->size() - 7));

        // 3 pixels per module and a border of 4 modules on each side, hence the 8 below. A version
        // 1 code has 21 modules and gives (21 + 8) × 3 = 87 pixels. Pixel 13 is then the middle of
        // the first finder module.
        const QImage image = code->toImage(3, 4);
        QCOMPARE(image.width(), (code->size() + 8) * 3);
        QCOMPARE(QColor(image.pixel(1, 1)), QColor(Qt::white));
        QCOMPARE(QColor(image.pixel(4 * 3 + 1, 4 * 3 + 1)), QColor(Qt::black));
    }

    void qrCodeRefusesWhatDoesNotFit()
    {
        QVERIFY(!QrCode::encode(QString()));
        QVERIFY(!QrCode::encode(QString(QrCode::kMaxBytes + 1, QLatin1Char('a'))));
        // Stronger error correction leaves less room for data, so the same 2000 characters are
        // refused at High and fit at Low.
        QVERIFY(!QrCode::encode(QString(2000, QLatin1Char('a')), QrCode::ErrorCorrection::High));
        QVERIFY(QrCode::encode(QString(2000, QLatin1Char('a')), QrCode::ErrorCorrection::Low));
        QVERIFY(QrCode::encode("a")->size() < QrCode::encode(QString(300, 'a'))->size());
    }

    void qrCodeViewDrawsWholeModules()
    {
        QrCodeView view;
        view.resize(250, 250);
        view.setText("http://127.0.0.1:8765/t/812");
        QVERIFY(view.hasCode());
        const QImage shot = view.grab().toImage();
        // The view keeps 2 light modules on each side and rounds the module size down to whole
        // pixels. For a version 3 code that is 29 + 4 = 33 modules of 7 pixels, 231 in all, and
        // the 19 left over put the drawing at offset 9.
        const int modules = view.code()->size() + 4;
        const int moduleSize = 250 / modules;
        const int offset = (250 - modules * moduleSize) / 2;
        // Quiet zone light, first finder module dark, one module in: light.
        QCOMPARE(QColor(shot.pixel(offset + 1, offset + 1)), QColor(Qt::white));
        QCOMPARE(QColor(shot.pixel(offset + 2 * moduleSize + 1, offset + 2 * moduleSize + 1)), QColor(Qt::black));
        QCOMPARE(QColor(shot.pixel(offset + 3 * moduleSize + 1, offset + 3 * moduleSize + 1)), QColor(Qt::white));

        // Text that cannot be encoded also clears the code shown before.
        view.setText(QString(5000, 'x'));
        QVERIFY(!view.hasCode());
        view.grab(); // paints the light square, no crash
    }

    void captureGivesAValidPng()
    {
        QWidget widget;
        widget.resize(40, 30);
        widget.setAutoFillBackground(true);
        QPalette pal = widget.palette();
        pal.setColor(QPalette::Window, Qt::red);
        widget.setPalette(pal);
        auto *child = new QWidget(&widget);
        child->setGeometry(20, 0, 20, 30);
        // A child widget does not fill itself with its palette's Window colour unless this is on;
        // the green half would otherwise show the red parent.
        child->setAutoFillBackground(true);
        pal.setColor(QPalette::Window, Qt::green);
        child->setPalette(pal);

        const QByteArray png = ViewCapture::toPng(&widget);
        QVERIFY(png.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)));
        QImage decoded;
        QVERIFY(decoded.loadFromData(png, "PNG"));
        QCOMPARE(decoded.size(), QSize(40, 30));
        QCOMPARE(QColor(decoded.pixel(5, 5)), QColor(Qt::red));
        QCOMPARE(QColor(decoded.pixel(35, 5)), QColor(Qt::green));

        QVERIFY(decoded.loadFromData(ViewCapture::toPng(&widget, 2.0), "PNG"));
        QCOMPARE(decoded.size(), QSize(80, 60));

        // With nothing to draw, the result is an empty array and not a PNG without pixels.
        QWidget empty;
        empty.resize(0, 0);
        QVERIFY(ViewCapture::toPng(&empty).isEmpty());
        QVERIFY(ViewCapture::encodePng(QImage()).isEmpty());
    }

    void clipboardAndHaptics()
    {
        Clipboard::setText(QStringLiteral("http://127.0.0.1:8765/studio"));
        QCOMPARE(Clipboard::text(), QStringLiteral("http://127.0.0.1:8765/studio"));

        // The counts are shared by the whole process, so they start from zero here.
        Haptics::resetCounts();
        Haptics::lightImpact();
        Haptics::selectionClick();
        Haptics::selectionClick();
        QCOMPARE(Haptics::lightImpacts(), 1);
        QCOMPARE(Haptics::selectionClicks(), 2);
    }

    void uiFontsLoadOrFallBack()
    {
        Fonts::load();
        // A second load must do no harm.
        Fonts::load();
        const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        const QList<std::tuple<bool, QString, QString>> families{
            {Fonts::hasRighteous(), Fonts::righteous(), QStringLiteral("Righteous")},
            {Fonts::hasSpaceGrotesk(), Fonts::spaceGrotesk(), QStringLiteral("Space Grotesk")},
            {Fonts::hasPoppins(), Fonts::poppins(), QStringLiteral("Poppins")},
        };
        for (const auto &[has, family, expected] : families) {
            if (has) {
                QCOMPARE(family, expected);
                // QFontInfo tells which font was really matched, so a family that has a name but
                // did not load is caught. Where a font is missing, its name must be the system
                // family instead.
                QCOMPARE(QFontInfo(Fonts::font(family, 26)).family(), expected);
            } else {
                QCOMPARE(family, system);
            }
        }
        QCOMPARE(QFontInfo(Fonts::font(Fonts::poppins(), 13, QFont::DemiBold)).pixelSize(), 13);
    }

    void everyIconHasAGlyph()
    {
        QVERIFY2(Icons::available(), "the Material Icons font is missing: run scripts/setup");
        const QFontMetrics metrics(Icons::font(24));
        // Counts through the enum values from Play up to, but not including, CloudSun. A new icon
        // is covered if its value lies in that range, and each value in it must have a glyph.
        for (int n = Icons::Play; n < Icons::CloudSun; ++n) {
            const auto name = Icons::Name(n);
            const QString glyph = Icons::glyph(name);
            // Compares whole code points, since a glyph may take two UTF-16 units. An empty string
            // gives 0 here and does not read out of range.
            QVERIFY2(metrics.inFontUcs4(glyph.toUcs4().value(0)), qPrintable(QString::number(n)));
        }
        const QImage image = Icons::pixmap(Icons::Play, Qt::white, 24).toImage();
        int lit = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                lit += qAlpha(image.pixel(x, y)) > 128;
        // Counts the pixels that are more than half opaque; a blank pixmap would have none.
        QVERIFY(lit > 40);
        QVERIFY(!Icons::icon(Icons::Heart, Qt::red).isNull());
    }

    void plainLabelNeverRendersMarkup()
    {
        PlainLabel label(QStringLiteral("<b>Bold</b> & <a href='x'>link</a>"));
        QCOMPARE(label.textFormat(), Qt::PlainText);
        label.resize(400, 30);
        const QImage wide = label.grab().toImage();
        Q_UNUSED(wide);
        QCOMPARE(label.text(), QStringLiteral("<b>Bold</b> & <a href='x'>link</a>"));
    }

    void plainLabelElides()
    {
        PlainLabel label(QStringLiteral("A rather long title that cannot fit in a narrow row"));
        label.setElideMode(Qt::ElideRight);
        label.resize(80, 20);
        QVERIFY(label.isElided());
        // The label may shrink below its text, or a narrow layout could never make it elide.
        QVERIFY(label.minimumSizeHint().width() < 80);
        label.grab();
        label.resize(2000, 20);
        QVERIFY(!label.isElided());
        QCOMPARE(label.text(), QStringLiteral("A rather long title that cannot fit in a narrow row"));

        PlainLabel lines(QString(QStringLiteral("word ")).repeated(80));
        lines.setMaxLines(3);
        const int lineHeight = lines.fontMetrics().lineSpacing();
        // The text would take more than three lines at this width, so the height is capped. The
        // shorter text below brings it back to one line, as the limit is a maximum and not a fixed
        // height.
        QCOMPARE(lines.heightForWidth(200), 3 * lineHeight);
        lines.resize(200, 3 * lineHeight);
        QVERIFY(lines.isElided());
        lines.grab();
        lines.setText(QStringLiteral("short"));
        QCOMPARE(lines.heightForWidth(200), lineHeight);
        QVERIFY(!lines.isElided());
    }

    void colourAlphaIsSetNotMultiplied()
    {
        const QColor faint(10, 20, 30, 51);
        const QColor half = Painting::withAlpha(faint, 0.5);
        // 0.5 × 255 is 127.5, rounded to 128. Multiplying by the old alpha of 51 would give about
        // 26. Values above 1, such as the 7 below, are limited to full opacity.
        QCOMPARE(half.alpha(), 128);
        QCOMPARE(half.red(), 10);
        QCOMPARE(Painting::withAlpha(faint, 7).alpha(), 255);

        const QLinearGradient g = Painting::verticalGradient(QRectF(0, 0, 10, 100), {Qt::red, Qt::green, Qt::blue});
        QCOMPARE(g.stops().size(), 3);
        QCOMPARE(g.stops().at(1).first, 0.5);
        QCOMPARE(g.finalStop(), QPointF(0, 100));
    }

    void blurSpreadsLightAndKeepsItsSize()
    {
        QImage dot(41, 41, QImage::Format_ARGB32_Premultiplied);
        dot.fill(Qt::black);
        // An odd side of 41 has a true middle pixel at 20. The blur has to take light from it and
        // reach 3 pixels away, but not the corner, 20 pixels off on both axes.
        dot.setPixel(20, 20, qRgb(255, 255, 255));
        QCOMPARE(Painting::blurred(dot, 0).pixel(20, 20), qRgb(255, 255, 255));
        const QImage soft = Painting::blurred(dot, 3);
        QCOMPARE(soft.size(), dot.size());
        QVERIFY(qRed(soft.pixel(20, 20)) < 255);
        QVERIFY(qRed(soft.pixel(23, 20)) > 0);
        QCOMPARE(qRed(soft.pixel(0, 0)), 0);

        QImage big(400, 300, QImage::Format_ARGB32_Premultiplied);
        big.fill(Qt::white);
        const QImage wide = Painting::blurred(big, 24);
        QCOMPARE(wide.size(), big.size());
        // A plain white area must stay fully white: the weights add up to one and rounding must
        // not darken it.
        QCOMPARE(qRed(wide.pixel(200, 150)), 255);
    }

    void shadowFallsBelowTheShape()
    {
        QImage canvas(120, 120, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        const QPainterPath shape = Painting::roundedRect(QRectF(30, 30, 60, 40), 12);
        Painting::drawShadow(p, shape, QColor(255, 0, 0), 10, QPointF(0, 6));
        Painting::drawGlow(p, shape, QColor(255, 0, 0, 0), 10); // no colour, no effect
        p.end();
        // The shape ends at y = 70 and its shadow, moved by 6, at 76, so y = 75 is outside the
        // shape but inside the shadow. The point above, y = 22, is 14 pixels from the shadow's top
        // at 36 and has to be fainter.
        QVERIFY(qAlpha(canvas.pixel(60, 75)) > 60);   // just below, pushed down by the offset
        QVERIFY(qAlpha(canvas.pixel(60, 22)) < qAlpha(canvas.pixel(60, 75)));
        QCOMPARE(qAlpha(canvas.pixel(2, 2)), 0);
        QCOMPARE(qGreen(canvas.pixel(60, 50)), 0);
    }

    void backdropBlurSeesWhatLiesBeneath()
    {
        ManualScheduler clock;
        TwoTone window;
        window.resize(200, 100);
        auto *glass = new BackdropBlur(&window);
        glass->setSigma(6);
        glass->setGeometry(50, 20, 100, 60);
        auto *child = new QWidget(glass);
        child->setGeometry(0, 0, 100, 60);
        child->setAutoFillBackground(true);
        QPalette pal = child->palette();
        pal.setColor(QPalette::Window, Qt::green);
        child->setPalette(pal);
        auto *above = new QWidget(&window); // a sibling over the surface
        // Lies over the middle of the surface, at its x from 40 to 59. Both this widget and the
        // child are green, so any green in the middle sample would show that one of them was
        // captured.
        above->setGeometry(90, 0, 20, 100);
        above->setAutoFillBackground(true);
        above->setPalette(pal);
        window.show();
        glass->capture();
        const QImage backdrop = glass->backdrop();
        QCOMPARE(backdrop.size(), QSize(100, 60));
        // The colours meet at window x = 100, which is x = 50 on the surface. The outer samples
        // are 47 or more pixels away, over seven times the sigma of 6, and stay nearly pure, while
        // the middle one is a mix.
        const QColor left(backdrop.pixel(2, 30)), right(backdrop.pixel(97, 30)), middle(backdrop.pixel(50, 30));
        QVERIFY(left.red() > 200 && left.blue() < 60);
        QVERIFY(right.blue() > 200 && right.red() < 60);
        QVERIFY(middle.red() > 60 && middle.blue() > 60);
        // Its own children and what lies above it are not part of what it blurs.
        QCOMPARE(middle.green(), 0);

        // No blur means no backdrop: the earlier image is dropped and not kept.
        glass->setSigma(0);
        glass->capture();
        QVERIFY(glass->backdrop().isNull());
    }
};

QTEST_MAIN(UiKitMediaTest)
#include "test_ui_kit_media.moc"
