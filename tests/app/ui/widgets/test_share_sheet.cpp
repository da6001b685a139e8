/*
 * Opens the track share sheet for a chosen region and language, clicks its chips and checks the
 * outcome: a web page launched, text on the clipboard, or the lyrics poster. The launcher set in
 * init() stands in for the browser; it records each address in opened and answers with
 * launchResult, so a test picks success or failure before clicking. open() builds the account
 * state and sets the language before it shows the sheet, because both decide which chips appear.
 * The expected links come from the fixture's API base, which is available only once init() has
 * run.
 */
#include "../player_ui_fixture.h"

#include "domain/desktop/external_links.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/qr_code.h"
#include "ui/kit/qr_code_view.h"
#include "ui/widgets/lyrics_poster.h"
#include "ui/widgets/share_links.h"
#include "ui/widgets/share_sheet.h"

#include <QAbstractButton>
#include <QLabel>
#include <QImage>
#include <QTest>

class TestShareSheet : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // Created in open() and not in init(), because the region goes in through its constructor. The
    // scope has only a raw pointer, so cleanup() frees it after the fixture is down.
    std::unique_ptr<AuthState> auth;
    QStringList opened;
    // What the fake launcher reports back; init() sets it to true again so that one failing case
    // does not affect the next.
    bool launchResult = true;

    // Opens the sheet for `track` with the given share region and UI language.
    TrackShareSheet *open(const Track &track, const QString &region = QStringLiteral("intl"),
                          const QString &lang = QStringLiteral("en"))
    {
        auth = std::make_unique<AuthState>(f.api.get(), region);
        f.scope->provide<AuthState>(auth.get());
        // The language must be settled before the sheet is built, since its chips and texts are
        // compared for that language.
        f.finish(f.locale->setCode(lang));
        fireAndForget(showTrackShareSheet(f.nav.get(), track));
        f.settle();
        const QList<TrackShareSheet *> sheets = f.nav->findChildren<TrackShareSheet *>();
        for (TrackShareSheet *sheet : sheets) {
            // Only a sheet still on view counts; null means none opened, and callers check for it.
            if (Navigator::isShown(sheet))
                return sheet;
        }
        return nullptr;
    }

    // Whether the sheet holding `content` is still open (false once it is gone).
    template<typename T>
    static bool isOpen(const QPointer<T> &content)
    {
        // A closed sheet may already have deleted its content, which the QPointer reports as null.
        if (!content)
            return false;
        BottomSheet *sheet = BottomSheet::of(content.data());
        return sheet && sheet->isOpen() && Navigator::isShown(content.data());
    }

    // The default id matches the lyrics route registered in init() and the /t/42 links expected by
    // the tests.
    static Track song(const QString &title, const QString &artist, qint64 id = 42)
    {
        Track t;
        t.id = id;
        t.title = title;
        t.artistName = artist;
        return t;
    }

    QString base() const { return f.api->base(); }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        opened.clear();
        launchResult = true;
        setExternalUrlLauncher([this](const QString &url) {
            // Recorded before the result is returned, so failed launches are counted too.
            opened.append(url);
            return launchResult;
        });
        // One lyric line is enough for the poster case to find an answer when it opens.
        f.server->on("GET", "/api/tracks/42/lyrics",
                     FakeResponse::json(QJsonObject{{"lines", QJsonArray{QJsonObject{{"start_ms", 0}, {"text", "la"}}}}}));
    }

    void cleanup()
    {
        f.tearDown();
        auth.reset();
        // Drops the launcher that captured this object, so nothing is recorded between tests.
        setExternalUrlLauncher({});
    }

    void encodesAsUriComponent()
    {
        // These characters pass unchanged, the same set that encodeURIComponent leaves alone in
        // JavaScript.
        QCOMPARE(ShareLinks::encodeComponent(QStringLiteral("aZ09-_.!~*'()")), QStringLiteral("aZ09-_.!~*'()"));
        // A space becomes %20 and not a plus sign, and a real plus is escaped, so the two cannot
        // be confused.
        QCOMPARE(ShareLinks::encodeComponent(QStringLiteral("a+b/c=d&e#f?g h%")),
                 QStringLiteral("a%2Bb%2Fc%3Dd%26e%23f%3Fg%20h%25"));
        // One character becomes three escapes, one for each of its UTF-8 bytes.
        QCOMPARE(ShareLinks::encodeComponent(QStringLiteral("夜")), QStringLiteral("%E5%A4%9C"));
    }

    // Every web page opened, exactly, for a title full of URL syntax and CJK.
    void pageUrls_data()
    {
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected");
        const QString t = QStringLiteral("R%26B%20%231%3F%20%E5%A4%9C%20(live)%20%E2%80%94%20Band%20%C2%B7%20Calimora%20Music");
        // Qt Test calls the data function before init(), when there is no API base yet, so the
        // link is a placeholder that the test fills in.
        const QString l = QStringLiteral("LINK");
        QTest::newRow("weibo") << "cn" << "weibo" << "https://service.weibo.com/share/share.php?url=" + l + "&title=" + t;
        // The same text goes in twice, as title and as summary.
        QTest::newRow("qq") << "cn" << "qq"
                            << "https://connect.qq.com/widget/shareqq/index.html?url=" + l + "&title=" + t + "&summary=" + t;
        QTest::newRow("x") << "intl" << "x" << "https://x.com/intent/tweet?text=" + t + "&url=" + l;
        // This page gets the link alone, without any title.
        QTest::newRow("fb") << "intl" << "fb" << "https://www.facebook.com/sharer/sharer.php?u=" + l;
        // There is no separate link parameter here, so text and link share one, joined by an
        // escaped space.
        QTest::newRow("wa") << "intl" << "wa" << "https://wa.me/?text=" + t + "%20" + l;
        QTest::newRow("tg") << "intl" << "tg" << "https://t.me/share/url?url=" + l + "&text=" + t;
        QTest::newRow("reddit") << "intl" << "reddit" << "https://www.reddit.com/submit?url=" + l + "&title=" + t;
    }

    void pageUrls()
    {
        QFETCH(QString, region);
        QFETCH(QString, target);
        QFETCH(QString, expected);
        QPointer<TrackShareSheet> sheet = open(song(QStringLiteral("R&B #1? 夜 (live)"), QStringLiteral("Band")), region);
        QVERIFY(sheet);
        QVERIFY(sheet->chip(target)->isVisibleTo(sheet));
        QTest::mouseClick(sheet->chip(target), Qt::LeftButton);
        f.settle();
        const QString link = ShareLinks::encodeComponent(base() + QStringLiteral("/t/42"));
        QVERIFY(link.startsWith(QLatin1String("http%3A%2F%2F127.0.0.1%3A")));
        // The list must hold exactly this one address, so a second launch from the same click
        // would fail as well.
        QCOMPARE(opened, QStringList{expected.replace(QStringLiteral("LINK"), link)});
        QVERIFY(!isOpen(sheet)); // a page that opened closes the sheet
    }

    void targetSets_data()
    {
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("chinese");
        // Either the region or the language is enough for the Chinese set; only when both differ
        // does the other set appear.
        QTest::newRow("intl+zh") << "intl" << "zh" << true;
        QTest::newRow("cn+en") << "cn" << "en" << true;
        QTest::newRow("intl+en") << "intl" << "en" << false;
    }

    void targetSets()
    {
        QFETCH(QString, region);
        QFETCH(QString, lang);
        QFETCH(bool, chinese);
        QPointer<TrackShareSheet> sheet = open(song(QStringLiteral("Song"), QStringLiteral("Band")), region, lang);
        QVERIFY(sheet);
        const QStringList expected = chinese ? QStringList{"wechat", "moments", "weibo", "qq", "douyin", "poster", "copy"}
                                             : QStringList{"x", "fb", "wa", "ig", "tg", "reddit", "poster", "copy"};
        QCOMPARE(sheet->shownTargets(), expected);
        // shownTargets() is the sheet's own account; this second list is built from the real chip
        // positions, so a wrong layout order is caught even when that account is right.
        QStringList visible; // the chips shown, left to right, top to bottom
        QList<QAbstractButton *> chips;
        // Chips of both sets are asked for and used without a null check, so the sheet has to
        // create them all and hide those that do not apply.
        for (const QString &id : QStringList{"wechat", "moments", "weibo", "qq", "douyin", "x", "fb", "wa", "ig", "tg",
                                             "reddit", "poster", "copy"}) {
            if (sheet->chip(id)->isVisibleTo(sheet))
                chips.append(sheet->chip(id));
        }
        std::sort(chips.begin(), chips.end(), [](QAbstractButton *a, QAbstractButton *b) {
            // Reading order: by row first, then from left to right. Chips of one row need exactly
            // the same y for this to hold.
            return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
        });
        for (QAbstractButton *chip : chips)
            visible.append(chip->objectName().mid(QStringLiteral("shareTarget_").size()));
        QCOMPARE(visible, expected);
        QCOMPARE(sheet->qrBlock()->isVisibleTo(sheet), chinese);
        // The expected texts are looked up separately for the same language, so the sheet's
        // wording is compared with the string table.
        const AppStrings s(lang);
        QCOMPARE(sheet->findChild<QLabel *>("shareHint")->text(),
                 s.t(chinese ? QStringLiteral("share.hint.cn") : QStringLiteral("share.hint.intl")));
        QCOMPARE(sheet->chip("copy")->text(), s.t(QStringLiteral("share.copy")));
    }

    void copiesThreeLines_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("toast");
        QTest::newRow("copy") << "copy" << "Band" << "Song — Band" << "Link copied";
        // With no artist the dash goes too, leaving the bare title.
        QTest::newRow("no artist") << "copy" << "" << "Song" << "Link copied";
        // This target has no page to open: the text is copied and the toast tells the user where
        // to send it.
        QTest::newRow("wechat") << "wechat" << "Band" << "Song — Band" << "Link copied — send in WeChat";
        QTest::newRow("moments") << "moments" << "Band" << "Song — Band" << "Link copied — send in WeChat";
        QTest::newRow("douyin") << "douyin" << "Band" << "Song — Band" << "Link copied — paste in Douyin";
    }

    void copiesThreeLines()
    {
        QFETCH(QString, target);
        QFETCH(QString, artist);
        QFETCH(QString, firstLine);
        QFETCH(QString, toast);
        // Emptied so that text copied by an earlier row cannot pass for this one.
        Clipboard::setText(QString());
        // The region "cn" is needed for the three app chips; the copy chip is in both sets.
        QPointer<TrackShareSheet> sheet = open(song(QStringLiteral("Song"), artist), QStringLiteral("cn"));
        QVERIFY(sheet);
        QTest::mouseClick(sheet->chip(target), Qt::LeftButton);
        f.settle();
        QCOMPARE(Clipboard::text(), firstLine + "\n" + base() + "/t/42\n#Calimora");
        QCOMPARE(f.snack(), toast);
        QVERIFY(!isOpen(sheet));
        // These targets must not launch the browser.
        QVERIFY(opened.isEmpty());
    }

    // The painted code is the code of the public link, module for module.
    void qrCodeMatchesLink()
    {
        QPointer<TrackShareSheet> sheet = open(song(QStringLiteral("Song"), QStringLiteral("Band")), QStringLiteral("cn"));
        QVERIFY(sheet);
        QrCodeView *view = sheet->qrCode();
        QCOMPARE(view->size(), QSize(160, 160));
        QCOMPARE(view->text(), base() + QStringLiteral("/t/42"));
        // Encoded here from the link itself, so a view that paints a code for some other text is
        // caught.
        const std::optional<QrCode> code = QrCode::encode(base() + QStringLiteral("/t/42"));
        QVERIFY(code);
        const QImage image = view->grab().toImage();
        const int modules = code->size() + 4; // two light modules of margin each side
        // Whole pixels per module; what is left over is split around the code. A code 25 modules
        // wide gives 29 with margins, cell = 160 / 29 = 5 and 15 px to spare.
        const int cell = 160 / modules;
        QVERIFY(cell >= 2);
        // Left edge of the first module: half the spare pixels plus two cells of margin, 7 + 10 =
        // 17 in that example.
        const int origin = (160 - modules * cell) / 2 + 2 * cell;
        int dark = 0;
        for (int y = 0; y < code->size(); ++y) {
            for (int x = 0; x < code->size(); ++x) {
                // Samples the middle of each module, away from its edges; the first centre there
                // is 17 + 2 = 19.
                const QPoint centre(origin + x * cell + cell / 2, origin + y * cell + cell / 2);
                const bool painted = qGray(image.pixel(centre)) < 128;
                if (painted != code->isDark(x, y))
                    QFAIL(qPrintable(QStringLiteral("module %1,%2 differs").arg(x).arg(y)));
                // Adds one for each dark module, so the check below can rule out a blank image
                // matched against a blank code.
                dark += painted;
            }
        }
        QVERIFY(dark > 0);
        // The light margin around the code is white, the modules black.
        QCOMPARE(QColor(image.pixel(origin - cell / 2, origin - cell / 2)), QColor(Qt::white));
        QCOMPARE(QColor(image.pixel(origin + cell / 2, origin + cell / 2)), QColor(Qt::black)); // a finder pattern
    }

    void failedBrowserKeepsSheetOpen()
    {
        launchResult = false;
        QPointer<TrackShareSheet> sheet = open(song(QStringLiteral("Song"), QStringLiteral("Band")));
        QVERIFY(sheet);
        QTest::mouseClick(sheet->chip("x"), Qt::LeftButton);
        f.settle();
        // The attempt was made once and failed, and it is not repeated.
        QCOMPARE(opened.size(), 1);
        QCOMPARE(f.snack(), QStringLiteral("Could not open the browser"));
        // Staying open lets the user pick another target; a page that did open closes the sheet.
        QVERIFY(isOpen(sheet));
    }

    void posterTargetClosesFirst()
    {
        QPointer<TrackShareSheet> sheet = open(song(QStringLiteral("Song"), QStringLiteral("Band")));
        QVERIFY(sheet);
        QPointer<TrackShareSheet> shareSheet(sheet);
        // Starts empty, so a poster that never appeared can be told apart from either answer.
        std::optional<bool> shareOpenWhenPosterShown;
        // Notes whether the share sheet was still open when the poster appeared.
        struct Watch : QObject {
            std::function<void()> onPoster;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::Show && qobject_cast<LyricsPosterSheet *>(o))
                    onPoster();
                // Only observes: returning false lets the event go on to its receiver.
                return false;
            }
        } watch;
        watch.onPoster = [&]() {
            // Keeps the answer of the first show event and ignores later ones.
            if (!shareOpenWhenPosterShown)
                shareOpenWhenPosterShown = isOpen(shareSheet);
        };
        // Installed on the application because the poster does not exist yet and so cannot be
        // watched directly.
        qApp->installEventFilter(&watch);
        QTest::mouseClick(sheet->chip("poster"), Qt::LeftButton);
        f.settle();
        qApp->removeEventFilter(&watch);
        QVERIFY(!isOpen(shareSheet));
        const QList<LyricsPosterSheet *> posters = f.nav->findChildren<LyricsPosterSheet *>();
        QCOMPARE(posters.size(), 1);
        QVERIFY(isOpen(QPointer<LyricsPosterSheet>(posters.first())));
        QCOMPARE(posters.first()->track().id, qint64(42));
        // Demands false and not merely "not true": an empty value would mean the poster's show
        // event was never seen.
        QCOMPARE(shareOpenWhenPosterShown, std::optional<bool>(false));
        BottomSheet::of(posters.first())->close();
        f.settle();
    }
};

QTEST_MAIN(TestShareSheet)
#include "test_share_sheet.moc"
