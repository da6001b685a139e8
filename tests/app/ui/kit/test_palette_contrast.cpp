/*
 * Checks that text and controls stay legible in every palette, and that the toolkit theme, style
 * sheet and painted widgets carry the palette's colours. Two paths are covered: ClmColors, whose
 * shared colours change when a palette is bound, and PlatformThemes, which builds a theme value
 * from a palette that must then be applied to the application. Contrast is measured on the colours
 * themselves, while the sidebar, popups and check box are shown or grabbed and inspected. Because
 * the bound colours are shared, cleanup() binds the bright palette again after each test.
 */
#include "domain/theme/clm_palette.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/kit_style.h"
#include "ui/kit/kit_style_sheet.h"
#include "ui/kit/platform_theme.h"
#include "ui/kit/platform_themes.h"
#include "ui/shell/mac_sidebar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QAbstractItemView>
#include <QLabel>
#include <QScrollBar>
#include <QtTest>

namespace {
// Keeps the alpha in the top byte, so literals need a leading FF to be opaque. The plain
// QColor(QRgb) constructor would ignore that byte.
QColor rgb(QRgb value) { return QColor::fromRgba(value); }

// Fails with the pair and its ratio when `ink` does not reach `ratio` on `under`.
bool reaches(const char *what, const QColor &ink, const QColor &under, double ratio)
{
    const double measured = ClmColors::contrast(ink, under);
    // The tiny slack keeps a pair that sits exactly on the limit from failing through
    // floating-point rounding.
    if (measured + 1e-9 >= ratio)
        return true;
    // Warns and returns false instead of failing at once, so the caller can go on and report every
    // bad pair of a palette in one run.
    qWarning("%s: %s on %s is %.2f:1, below %.1f:1", what, qPrintable(ink.name()), qPrintable(under.name()), measured,
             ratio);
    return false;
}
} // namespace

class PaletteContrastTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { ClmColors::bind(QStringLiteral("bright")); }

    void luminanceAndRatioFollowTheRelativeLuminanceFormula()
    {
        QCOMPARE(ClmColors::luminance(Qt::white), 1.0);
        QCOMPARE(ClmColors::luminance(Qt::black), 0.0);
        // Ratios are scaled by 100 and rounded to compare two decimals as integers: 21:1 becomes
        // 2100.
        QCOMPARE(qRound(ClmColors::contrast(Qt::black, Qt::white) * 100), 2100);
        QCOMPARE(ClmColors::contrast(Qt::white, Qt::black), ClmColors::contrast(Qt::black, Qt::white));
        // Mid grey #777777 is 4.48:1 on white; #2563EB is 5.17:1.
        QCOMPARE(qRound(ClmColors::contrast(rgb(0xFF777777), Qt::white) * 100), 448);
        QCOMPARE(qRound(ClmColors::contrast(rgb(0xFF2563EB), Qt::white) * 100), 517);
        // A colour against itself gives the lowest possible ratio, 1.
        QCOMPARE(ClmColors::contrast(rgb(0xFF336699), rgb(0xFF336699)), 1.0);
    }

    void legibleKeepsGoodInkAndMovesFaintInkJustEnough()
    {
        // The colour that faint ink moves toward is the bound fg, so the expected results below
        // depend on this palette.
        ClmColors::bind(QStringLiteral("bright"));
        // Already legible: returned as it is.
        QCOMPARE(ClmColors::legible(rgb(0xFF1A2030), Qt::white), rgb(0xFF1A2030));
        // Too faint: moved toward fg until it reaches the ratio, not all the way.
        const QColor faint = rgb(0xFFB0B0B0);
        const QColor fixed = ClmColors::legible(faint, Qt::white);
        QVERIFY(ClmColors::contrast(fixed, Qt::white) >= 4.5);
        QVERIFY(fixed != ClmColors::fg);
        // The upper bound shows that the ink stopped soon after passing 4.5 and did not run on
        // toward fg.
        QVERIFY(ClmColors::contrast(fixed, Qt::white) < 6.0);
        // The large-text ratio asks for less.
        const QColor large = ClmColors::legible(faint, Qt::white, ClmColors::kLargeRatio);
        QVERIFY(ClmColors::contrast(large, Qt::white) >= 3.0);
        // On white, a lower ratio needs less darkening, so the large-text ink must stay the
        // lighter of the two.
        QVERIFY(ClmColors::luminance(large) > ClmColors::luminance(fixed));
        // A target as dim as the background: black or white is the way out.
        const QColor dim = ClmColors::legible(rgb(0xFF404040), rgb(0xFF3A3A3A), 4.5, rgb(0xFF3A3A3A));
        QVERIFY(ClmColors::contrast(dim, rgb(0xFF3A3A3A)) >= 4.5);
        // Translucent ink comes back opaque.
        QCOMPARE(ClmColors::legible(QColor(0, 0, 0, 40), Qt::white).alpha(), 255);
    }

    // Rows come from the palette list, so a palette added there is tested without a change here.
    void everyPaletteHasLegibleKitPairs_data()
    {
        QTest::addColumn<QString>("id");
        for (const ClmPalette &palette : ClmPalette::all())
            QTest::newRow(qPrintable(palette.id)) << palette.id;
    }

    void everyPaletteHasLegibleKitPairs()
    {
        QFETCH(QString, id);
        // Needed for the ClmColors pairs, which read the bound colours. The theme below is built
        // from the palette itself.
        ClmColors::bind(id);
        const ClmPalette &palette = paletteById(id);
        const PlatformTheme theme = PlatformThemes::macos(palette);
        const double body = ClmColors::kBodyRatio;
        const double large = ClmColors::kLargeRatio;

        bool ok = true;
        for (const QColor &surface : {ClmColors::bg, ClmColors::card, ClmColors::elevated}) {
            // &= evaluates its right side even when ok is already false, so each pair is measured
            // and reported.
            ok &= reaches("fg", ClmColors::fg, surface, body);
            ok &= reaches("muted ink", ClmColors::mutedInk(), surface, body);
            ok &= reaches("heading", ClmColors::fg, surface, large);
            // A meter bar is a shape and not text, so the lower large-text ratio is asked both of
            // the adjustment and of the check.
            ok &= reaches("unlit meter bar", ClmColors::onSurfaces(ClmColors::border, large), surface, large);
        }
        ok &= reaches("accent ink", ClmColors::onAccent(), ClmColors::accent, body);
        // The toolkit theme and the sidebar.
        ok &= reaches("window text", theme.onSurface, theme.window, body);
        ok &= reaches("sidebar text", theme.onSurface, theme.canvas, body);
        ok &= reaches("sidebar heading", theme.secondaryLabel, theme.canvas, body);
        ok &= reaches("secondary label on window", theme.secondaryLabel, theme.window, body);
        ok &= reaches("secondary label on surface", theme.secondaryLabel, theme.surface, body);
        // The indicator is translucent, so the ink is measured against its blend with the canvas,
        // which is what the eye sees behind a selected tab.
        ok &= reaches("selected tab", theme.railSelectedInk, PlatformThemes::indicatorOnCanvas(theme), body);
        ok &= reaches("selection text", theme.onPrimary, theme.primary, body);
        QVERIFY(ok);
    }

    // Qt Test finds rows by the _data suffix, so this test needs its own function even though it
    // borrows the rows.
    void theToolkitThemeTakesThePaletteColours_data() { everyPaletteHasLegibleKitPairs_data(); }

    void theToolkitThemeTakesThePaletteColours()
    {
        QFETCH(QString, id);
        const ClmPalette &palette = paletteById(id);
        const PlatformTheme theme = PlatformThemes::macos(palette);
        QCOMPARE(theme.dark, palette.isDark());
        QCOMPARE(theme.window, rgb(palette.bg));
        QCOMPARE(theme.canvas, rgb(palette.elevated));
        QCOMPARE(theme.surface, rgb(palette.card));
        QCOMPARE(theme.onSurface, rgb(palette.fg));
        QCOMPARE(theme.primary, rgb(palette.accent));
        QCOMPARE(theme.palette().color(QPalette::Highlight), rgb(palette.accent));
        QCOMPARE(theme.palette().color(QPalette::Base), rgb(palette.card));
        // Rounded to whole percent because a colour stores its alpha in steps and need not return
        // exactly 0.16.
        QCOMPARE(qRound(theme.railIndicator.alphaF() * 100), 16);

        // The sidebar paints the canvas and its tiles the indicator.
        MacSidebar sidebar(theme);
        QCOMPARE(sidebar.palette().color(QPalette::Window), rgb(palette.elevated));
        sidebar.resize(MacSidebar::kWidth, 600);
        // Only a selected tile is expected to show the indicator, so the selection is made before
        // the sidebar is grabbed.
        sidebar.setSelected(0);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QAbstractButton *tile = sidebar.tile(0);
        const QImage image = sidebar.grab().toImage();
        // A point 5 px inside the left edge at half height, translated to the sidebar's
        // coordinates because the image covers the whole sidebar.
        const QPoint inFill = tile->mapTo(&sidebar, QPoint(5, tile->height() / 2));
        const QColor fill = image.pixelColor(inFill);
        const QColor expected = PlatformThemes::indicatorOnCanvas(theme);
        // Blending may round differently when painted, so each channel may be off by 2: an
        // expected 100 accepts 98 to 102.
        QVERIFY2(qAbs(fill.red() - expected.red()) <= 2 && qAbs(fill.green() - expected.green()) <= 2
                     && qAbs(fill.blue() - expected.blue()) <= 2,
                 qPrintable(fill.name() + QStringLiteral(" vs ") + expected.name()));
    }

    void theStyleSheetFollowsThePalette()
    {
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        QVERIFY(app);
        const PlatformTheme dark = PlatformThemes::macos(paletteById(QStringLiteral("dark")));
        dark.apply(app);
        // Kept as a copy, since current() returns another sheet once the next theme is applied.
        const QString darkSheet = KitStyleSheet::current();
        // Slim scroll bars without arrow buttons, rounded popups and menus.
        QVERIFY(darkSheet.contains(QStringLiteral("QScrollBar::add-line")));
        QVERIFY(darkSheet.contains(QStringLiteral("QComboBox QAbstractItemView")));
        QVERIFY(darkSheet.contains(QStringLiteral("QMenu {")));
        QVERIFY(KitStyle::current());
        QVERIFY(darkSheet.contains(QStringLiteral("rgba(245, 197, 24, 1.000)"))); // the dark accent
        // The same accent as in the sheet: F5 C5 18 in hex is 245, 197, 24.
        QCOMPARE(QApplication::palette().color(QPalette::Highlight), rgb(0xFFF5C518));

        const PlatformTheme winter = PlatformThemes::macos(paletteById(QStringLiteral("winter")));
        winter.apply(app);
        QVERIFY(KitStyleSheet::current() != darkSheet);
        QVERIFY(KitStyleSheet::current().contains(QStringLiteral("rgba(56, 189, 248, 1.000)"))); // the winter accent
        QVERIFY(!KitStyleSheet::current().contains(QStringLiteral("rgba(245, 197, 24, 1.000)")));
        // The sheet goes to the controls it is for, not to the application:
        // a label keeps the ink and the font its view gave it.
        QVERIFY(app->styleSheet().isEmpty());
        QScrollBar bar;
        // The sheet is given to a control when it is polished, which normally waits until it is
        // first shown; this brings it forward.
        bar.ensurePolished();
        QCOMPARE(bar.styleSheet(), KitStyleSheet::current());
        QLabel label(QStringLiteral("Low Orbit"));
        QPalette ink = label.palette();
        ink.setColor(QPalette::WindowText, rgb(0xFF123456));
        label.setPalette(ink);
        QFont font = label.font();
        font.setPixelSize(31);
        label.setFont(font);
        label.show();
        // Switching the theme while the label is visible must not overwrite the ink and size set
        // on it. The scroll bar, polished under winter, has to take the dark sheet instead.
        dark.apply(app);
        QCOMPARE(label.palette().color(QPalette::WindowText), rgb(0xFF123456));
        QCOMPARE(label.font().pixelSize(), 31);
        QCOMPARE(bar.styleSheet(), KitStyleSheet::current());
    }

    void menusAndDropDownListsHaveRoundedCorners()
    {
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        PlatformThemes::macos(paletteById(QStringLiteral("dark"))).apply(app);
        // A mask counts as rounded when both tested corner pixels are cut away while the centre
        // and the middle of the top row remain. An empty mask means the window is not shaped at
        // all, so it is rejected first.
        auto roundedWindow = [](QWidget *popup) {
            const QRegion mask = popup->mask();
            const QRect r = popup->rect();
            return !mask.isEmpty() && !mask.contains(r.topLeft()) && !mask.contains(r.bottomRight())
                   && mask.contains(r.center()) && mask.contains(QPoint(r.center().x(), 0));
        };
        QMenu menu;
        menu.addAction(QStringLiteral("Play next"));
        menu.addAction(QStringLiteral("Add to playlist"));
        menu.popup(QPoint(20, 20));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QVERIFY(roundedWindow(&menu));
        menu.close();

        QComboBox combo;
        combo.addItems({QStringLiteral("English"), QStringLiteral("中文"), QStringLiteral("Português")});
        combo.show();
        combo.showPopup();
        // The list view sits inside a separate popup window, and it is that window which carries
        // the mask.
        QWidget *popup = combo.view()->window();
        QVERIFY(popup != &combo);
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QVERIFY(roundedWindow(popup));
        // It follows a change of size.
        popup->resize(popup->width() + 30, popup->height() + 20);
        QVERIFY(roundedWindow(popup));
        combo.hidePopup();
    }

    void checkBoxesDrawInTheAccentWithATick()
    {
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        const PlatformTheme winter = PlatformThemes::macos(paletteById(QStringLiteral("winter")));
        winter.apply(app);
        QCheckBox box(QStringLiteral("Remember me"));
        box.resize(box.sizeHint());
        // Counts pixels that match the accent exactly; blended edge pixels are left out. The box
        // is captured by reference, so each call grabs its present state.
        auto accentPixels = [&box](const QColor &accent) {
            const QImage image = box.grab().toImage();
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    count += image.pixelColor(x, y).rgb() == accent.rgb();
            return count;
        };
        const int unchecked = accentPixels(winter.primary);
        box.setChecked(true);
        const int checked = accentPixels(winter.primary);
        // The unchecked count is the baseline, so accent pixels already there do not help. From a
        // baseline of 0, at least 41 matching pixels are needed, which a few stray ones cannot
        // reach.
        QVERIFY2(checked > unchecked + 40, qPrintable(QStringLiteral("%1 vs %2").arg(checked).arg(unchecked)));
    }
};

QTEST_MAIN(PaletteContrastTest)
#include "test_palette_contrast.moc"
