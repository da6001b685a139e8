/*
 * Exercises a music player's tray controller and its popup card from both ends. Tests push
 * now-playing maps through the shared bridge and read back widgets, symbols and texts; or they
 * click, scroll and drag, then look at the method calls that arrive in the rig's received list.
 * Sends are queued and slider commits are delayed, so a test first moves the rig's manual clock,
 * then lets events run, and then takes the calls. The bridge, the controller and the card live on
 * from test to test, which is why init() closes the card, clears the song and flushes late calls
 * before the next one starts.
 */
#include "elided_line.h"
#include "manual_scheduler.h"
#include "media_bridge_rig.h"
#include "media_controls_bridge.h"
#include "mini_panel.h"
#include "status_bar_player_controller.h"
#include "status_notifier_item.h"
#include "status_popover.h"
#include "touch_bar_model.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QtTest>

namespace {
// Lets every queued send reach the app side.
void settle()
{
    // Handling one event can post another, so a single pass might stop before the last send has
    // landed. Ten rounds is a fixed limit rather than a wait for a condition.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

QVariantMap entry(const QString &title, const QString &artist = QString())
{
    QVariantMap map{{"title", title}};
    // The key is left out instead of being set to an empty string, so a row can be tested with no
    // artist in its map.
    if (!artist.isEmpty())
        map.insert("artist", artist);
    return map;
}

QVariantList queueOf(int count)
{
    QVariantList queue;
    // Titles count from 0, so the number in a title is also the entry's index in the queue: "Song
    // 2" is entry 2.
    for (int i = 0; i < count; ++i)
        queue.append(entry(QString("Song %1").arg(i), "Nara"));
    return queue;
}

// `to` names the gap the entry goes into, counted while the entry is still in its old place.
// Moving entry 2 up gives to = 1, before entry 1; moving entry 0 down gives to = 2, before entry 2
// and so behind entry 1.
QVariantMap move(qint64 from, qint64 to)
{
    return {{"from", from}, {"to", to}};
}

// The text a tool tip shows for `tip`: the toolkit renders it as rich text
// when it looks like markup.
QString shownToolTip(const QString &tip)
{
    // If raw markup were set as the tip, this conversion would drop the tags and the result would
    // differ from the label, so comparing the two shows whether the text was escaped.
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}
} // namespace

// The tray player: its popup, rows, quality label, wheel rule and the
// status item's title, tool tip and icon, driven by now-playing pushes.
class DesktopPanelsTrayTest : public QObject {
    Q_OBJECT

    MediaBridgeRig rig;
    // Declared after rig and therefore destroyed before it, since members go in reverse order.
    std::unique_ptr<QMainWindow> window;
    // An alias for the rig's own list, so emptying it here empties what the rig fills.
    QList<MethodCall> &received = rig.received;

    MediaControlsBridge &bridge() { return MediaControlsBridge::shared(); }
    // Dereferences without a check. initTestCase() verifies the pointer first, and Qt Test runs no
    // test function when that one fails.
    StatusBarPlayerController &tray() { return *bridge().statusBar(); }
    // May be called before the card was ever shown; tests use it to look at a hidden card too.
    StatusPopover &popover() { return tray().ensurePopover(); }

    void call(const QString &method, const QVariant &arguments = {})
    {
        // A failed QVERIFY records the failure and returns from this helper, not from the test
        // that called it.
        QVERIFY(bridge().handleMethod(MethodCall{method, arguments}).has_value());
    }
    // A map without progressOnly is a full push. With progressOnly set, the queue and the quality
    // label stay as they are.
    void update(QVariantMap map) { call("updateNowPlaying", map); }

    // Every call the app received since the last check.
    QList<MethodCall> takeAll()
    {
        // Without settling first, a check for "no calls" could pass merely because a queued send
        // had not arrived yet.
        settle();
        // Hands the list over and leaves an empty one behind, so the next check starts from zero.
        return std::exchange(received, {});
    }
    // The one call the app received since the last check.
    MethodCall takeOne()
    {
        const QList<MethodCall> calls = takeAll();
        // QVERIFY cannot be used in a function that returns a value. An empty MethodCall comes
        // back instead, and the caller's comparison of the method name then fails, with the
        // warning giving the real count.
        if (calls.size() != 1) {
            qWarning() << "expected one call, got" << calls.size();
            return {};
        }
        return calls.first();
    }

    void hidePopover()
    {
        // The toggle would open a hidden card, so it is called only when the card is shown.
        if (tray().popoverShown())
            tray().togglePopover();
    }

private Q_SLOTS:
    void initTestCase()
    {
        window = std::make_unique<QMainWindow>();
        rig.attach(window.get(), "calimora-tray-test", false);
        QVERIFY(bridge().statusBar());
        // No bus here: the controller works without an item in a tray.
        QVERIFY(!tray().statusItem());
        // The Quit entry runs this function, so an empty one lets the menu be tested without
        // ending the test program.
        tray().quit = [] {};
    }

    // Qt Test calls this before each test function and again before each data row. The order
    // matters: closing the card and clearing the song come first, then the clock fires pending
    // commits, then settle() delivers what they sent, and last the list is emptied. Clearing it
    // earlier would let an old seek turn up in the next takeOne().
    void init()
    {
        hidePopover();
        call("clearNowPlaying");
        rig.clock->advance(1000); // any commit left pending by a test runs now
        settle();
        received.clear();
    }

    void popoverIsAFramelessTransientCard()
    {
        StatusPopover &card = popover();
        // Either window type will do for the card; the frameless flag is checked separately
        // because neither type alone sets it.
        QVERIFY(card.windowFlags().testFlag(Qt::Popup) || card.windowFlags().testFlag(Qt::Tool));
        QVERIFY(card.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(card.size(), QSize(320, 440));
        QCOMPARE(card.artView()->size(), QSize(96, 96));
        // Song texts come from outside, so a label left on automatic format could render tags
        // found in a title.
        for (QLabel *label : card.findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);

        // Built once: hiding keeps it.
        call("toggleStatusPopover");
        QVERIFY(tray().popoverShown());
        // Comparing addresses shows that the same object is shown again and not a new card, so
        // references held by the tests stay valid.
        QCOMPARE(tray().popover(), &card);
        call("toggleStatusPopover");
        QVERIFY(!tray().popoverShown());
        QCOMPARE(tray().popover(), &card);
    }

    void popoverFollowsPushes()
    {
        StatusPopover &card = popover();
        // Cleared: the product name, no times, the app's icon.
        QCOMPARE(card.titleField()->fullText(), QStringLiteral("Calimora Music"));
        QCOMPARE(card.artistField()->fullText(), QStringLiteral("Calimora Music"));
        QVERIFY(card.showsAppIcon());
        // The slider counts in milliseconds. With no duration it keeps a small range of 100
        // instead of an empty one.
        QCOMPARE(card.scrubber()->maximum(), 100); // 0.1 s
        QCOMPARE(card.remainingField()->text(), QStringLiteral("-0:00"));

        update({{"title", "<b>Song</b>"}, {"artist", "Nara"}, {"album", "Tides"}, {"durationMs", 210000},
                {"positionMs", 65000}, {"playing", true}, {"volume", 0.4}, {"lyricLine", "and the river runs"},
                {"queue", queueOf(3)}, {"queueIndex", 1}, {"hiRes", true}, {"sampleRate", 96000}});
        QCOMPARE(card.titleField()->fullText(), QStringLiteral("<b>Song</b>"));
        QCOMPARE(card.titleField()->textFormat(), Qt::PlainText);
        QCOMPARE(card.artistField()->fullText(), QStringLiteral("Nara"));
        QCOMPARE(card.albumField()->fullText(), QStringLiteral("Tides"));
        QCOMPARE(card.lyricField()->fullText(), QStringLiteral("and the river runs"));
        QCOMPARE(card.lyricField()->toolTip(), plainToolTip("and the river runs"));
        QCOMPARE(card.hiResField()->fullText(), QStringLiteral("Hi-Res · 96000 Hz"));
        // The button symbol names what a press would do, so playing shows "pause.fill". The tray
        // icon below shows the state instead, so playing gives "play.circle.fill".
        QCOMPARE(tray().playSymbol(), QStringLiteral("pause.fill"));
        QCOMPARE(card.scrubber()->maximum(), 210000);
        QCOMPARE(card.scrubber()->value(), 65000);
        // 65000 ms is 65 s, shown as 1:05. The time left is 210000 - 65000 = 145000 ms, shown as
        // -2:25.
        QCOMPARE(card.elapsedField()->text(), QStringLiteral("1:05"));
        QCOMPARE(card.remainingField()->text(), QStringLiteral("-2:25"));
        // The volume slider works in thousandths: 0.4 becomes 400.
        QCOMPARE(card.volumeSlider()->value(), 400);
        QCOMPARE(card.rows().size(), 3);
        QCOMPARE(tray().itemSymbol(), QStringLiteral("play.circle.fill"));

        // Progress while hidden: the icon follows, the card waits; the lyric
        // line follows at once.
        update({{"progressOnly", true}, {"durationMs", 210000}, {"positionMs", 70500}, {"playing", false},
                {"lyricLine", "la la"}});
        QCOMPARE(tray().itemSymbol(), QStringLiteral("music.note"));
        // The push said 70500 ms, but the hidden card still shows the 65000 ms of the full push.
        QCOMPARE(card.elapsedField()->text(), QStringLiteral("1:05"));
        QCOMPARE(tray().playSymbol(), QStringLiteral("pause.fill"));
        QCOMPARE(card.lyricField()->fullText(), QStringLiteral("la la"));

        // Showing brings it up to date; shown, it follows every progress.
        tray().showPopover();
        // 70500 ms is 70.5 s. The half second is dropped, not rounded up, which gives 1:10.
        QCOMPARE(card.elapsedField()->text(), QStringLiteral("1:10"));
        QCOMPARE(tray().playSymbol(), QStringLiteral("play.fill"));
        update({{"progressOnly", true}, {"durationMs", 210000}, {"positionMs", 75000}, {"playing", true},
                {"volume", 0.7}});
        QCOMPARE(card.elapsedField()->text(), QStringLiteral("1:15"));
        QCOMPARE(card.remainingField()->text(), QStringLiteral("-2:15"));
        QCOMPARE(card.scrubber()->value(), 75000);
        QCOMPARE(card.volumeSlider()->value(), 700);
        QCOMPARE(tray().playSymbol(), QStringLiteral("pause.fill"));
        // The queue and the quality label change only with a full update.
        QCOMPARE(card.rows().size(), 3);
        QCOMPARE(card.hiResField()->fullText(), QStringLiteral("Hi-Res · 96000 Hz"));

        // Clearing: the texts go back, the queue and quality stay.
        call("clearNowPlaying");
        QCOMPARE(card.titleField()->fullText(), QStringLiteral("Calimora Music"));
        QCOMPARE(card.albumField()->fullText(), QString());
        QCOMPARE(tray().playSymbol(), QStringLiteral("play.fill"));
        // Rows and quality outlive the clear, and so also outlive init(). A test that depends on
        // them has to push its own.
        QCOMPARE(card.rows().size(), 3);
        QCOMPARE(card.hiResField()->fullText(), QStringLiteral("Hi-Res · 96000 Hz"));

        // Duration 0 and a position past the end.
        update({{"title", "Live"}, {"durationMs", 0}, {"positionMs", 5000}});
        // A duration of 0 is handled like a missing one: range 100 and nothing left to play.
        QCOMPARE(card.scrubber()->maximum(), 100);
        QCOMPARE(card.remainingField()->text(), QStringLiteral("-0:00"));
        update({{"title", "Live"}, {"durationMs", 60000}, {"positionMs", 65000}});
        // The elapsed time is not held at the end of the song: 65 s is shown for a 60 s track. The
        // time left stops at zero, where 60 - 65 would be negative.
        QCOMPARE(card.elapsedField()->text(), QStringLiteral("1:05"));
        QCOMPARE(card.remainingField()->text(), QStringLiteral("-0:00"));

        // Nothing of it went back to the app.
        rig.clock->advance(1000);
        // The pushes above moved both sliders from code. Had that counted as a drag, a delayed
        // seek or setVolume would have gone out once the clock moved on.
        QVERIFY(takeAll().isEmpty());
    }

    void buttonsAndMenuSendTheirMethods()
    {
        StatusPopover &card = popover();
        card.previousButton()->click();
        QCOMPARE(takeOne().method, QStringLiteral("previous"));
        card.playButton()->click();
        QCOMPARE(takeOne().method, QStringLiteral("playPause"));
        card.nextButton()->click();
        const MethodCall next = takeOne();
        QCOMPARE(next.method, QStringLiteral("next"));
        // The call carries an invalid QVariant, not an empty map.
        QVERIFY(!next.arguments.isValid());

        // Enter presses the focused button; Escape closes the card.
        tray().showPopover();
        card.nextButton()->setFocus();
        QTest::keyClick(card.nextButton(), Qt::Key_Return);
        QCOMPARE(takeOne().method, QStringLiteral("next"));
        // The key goes to the focused button, which has no use for Escape, and still has to reach
        // the card.
        QTest::keyClick(card.nextButton(), Qt::Key_Escape);
        QVERIFY(!tray().popoverShown());

        // "Open App" closes the card and brings the main window forward.
        tray().showPopover();
        // Hidden beforehand so that the visibility check below proves the button brought the
        // window back.
        window->hide();
        card.openAppButton()->click();
        QVERIFY(!tray().popoverShown());
        QVERIFY(window->isVisible());
        QVERIFY(takeAll().isEmpty());

        // The context menu, its second item following the card.
        QMenu *menu = tray().showContextMenu(QPoint(10, 10));
        QStringList titles;
        // Separators are listed as "-" because they take up an index as well. Play/Pause is
        // therefore action 3, Next 4, Previous 5 and the mini player 7, which the indexes further
        // down rely on.
        for (QAction *action : menu->actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(titles, QStringList({"Show Calimora Music", "Show Controls", "-", "Play/Pause", "Next", "Previous",
                                      "-", "Floating Mini Player", "-", "Quit Calimora Music"}));
        QCOMPARE(menu->actions().last()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        const QStringList methods{"playPause", "next", "previous"};
        for (int i = 0; i < methods.size(); ++i) {
            tray().showContextMenu(QPoint(10, 10))->actions().at(3 + i)->trigger();
            QCOMPARE(takeOne().method, methods.at(i));
        }
        tray().showPopover();
        menu = tray().showContextMenu(QPoint(10, 10));
        // With the card open, action 1 changes its text to "Hide Controls" by the time the menu is
        // shown.
        QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Hide Controls"));
        menu->actions().at(1)->trigger();
        settle();
        QVERIFY(!tray().popoverShown());
        menu = tray().showContextMenu(QPoint(10, 10));
        QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Show Controls"));
        menu->actions().at(1)->trigger();
        settle();
        QVERIFY(tray().popoverShown());

        // The floating mini player toggles; Quit ends the program its way.
        const bool miniShown = bridge().miniPanel() && bridge().miniPanel()->isVisible();
        tray().showContextMenu(QPoint(10, 10))->actions().at(7)->trigger();
        settle();
        QCOMPARE(bridge().miniPanel() && bridge().miniPanel()->isVisible(), !miniShown);
        int quits = 0;
        tray().quit = [&quits] { ++quits; };
        tray().showContextMenu(QPoint(10, 10))->actions().last()->trigger();
        settle();
        QCOMPARE(quits, 1);
        // The counting function refers to a local variable of this test, so later tests need the
        // empty one back.
        tray().quit = [] {};
        QVERIFY(takeAll().isEmpty());
    }

    void clicksOnTheIcon()
    {
        Qt::KeyboardModifiers held = Qt::NoModifier;
        // The controller asks this function for the held keys, so changing `held` stands in for
        // pressing Control on a real keyboard.
        tray().keyboardModifiers = [&held] { return held; };
        // A plain click opens the card next to it, a second one closes it.
        tray().statusItemClicked(StatusBarPlayerController::Click::Activate, QPoint(400, 5));
        QVERIFY(tray().popoverShown());
        const QRect screen = popover().screen()->availableGeometry();
        // The click is close to the top edge at y = 5, yet the whole card has to lie in the area
        // that panels leave free.
        QVERIFY(screen.contains(popover().geometry()));
        tray().statusItemClicked(StatusBarPlayerController::Click::Activate, QPoint(400, 5));
        QVERIFY(!tray().popoverShown());
        // Control held, or a context click: the menu.
        held = Qt::ControlModifier;
        tray().statusItemClicked(StatusBarPlayerController::Click::Activate, QPoint(400, 5));
        QVERIFY(!tray().popoverShown());
        QVERIFY(tray().contextMenu());
        QVERIFY(tray().contextMenu()->isVisible());
        // Closed before the next step, or the menu from the Control click would still be visible
        // and the context click would prove nothing.
        tray().contextMenu()->close();
        held = Qt::NoModifier;
        tray().statusItemClicked(StatusBarPlayerController::Click::ContextMenu, QPoint(400, 5));
        QVERIFY(!tray().popoverShown());
        QVERIFY(tray().contextMenu()->isVisible());
        tray().contextMenu()->close();
        settle();

        // A click elsewhere closed the card (here: Escape): the click that
        // comes right after does not reopen it, a later one does.
        tray().statusItemClicked(StatusBarPlayerController::Click::Activate, QPoint(400, 5));
        QTest::keyClick(&popover(), Qt::Key_Escape);
        // The clock has not moved since Escape, so no time has passed and the click is swallowed.
        // Once exactly kReopenGuardMs have gone by, the same click opens the card.
        tray().statusItemClicked(StatusBarPlayerController::Click::Activate, QPoint(400, 5));
        QVERIFY(!tray().popoverShown());
        rig.clock->advance(StatusBarPlayerController::kReopenGuardMs);
        tray().statusItemClicked(StatusBarPlayerController::Click::Activate, QPoint(400, 5));
        QVERIFY(tray().popoverShown());
        // Puts the real keyboard query back, since the lambda above refers to a local of this
        // test.
        tray().keyboardModifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
    }

    void placement_data()
    {
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<QPoint>("expected");
        const QRect screen(0, 30, 1000, 700); // a panel above
        // The card is 320 wide and centred on the click: 500 - 160 = 340. Its top is held at 30,
        // where the free area starts.
        QTest::newRow("under a click at the top") << QPoint(500, 15) << QPoint(340, 30);
        // The free area ends at y = 730, so 440 pixels do not fit below the click. The card goes
        // above with a gap of 8: 725 - 8 - 440 = 277.
        QTest::newRow("over a click at the bottom") << QPoint(500, 725) << QPoint(340, 277);
        // Centring would give 995 - 160 = 835, but the right edge must stay within 1000, so x
        // becomes 1000 - 320 = 680.
        QTest::newRow("kept inside on the right") << QPoint(995, 15) << QPoint(680, 30);
        // Below, 300 + 8 + 440 = 748 passes 730; above, 300 - 8 - 440 is negative. The card then
        // rests on the bottom edge at 730 - 440 = 290, and x = 3 - 160 is raised to 0.
        QTest::newRow("kept inside, no room over or under") << QPoint(3, 300) << QPoint(0, 290);
    }

    void placement()
    {
        QFETCH(QPoint, click);
        QFETCH(QPoint, expected);
        // The card size and free area must stay the ones the expected points were worked out from.
        QCOMPARE(StatusPopover::placement(click, QSize(320, 440), QRect(0, 30, 1000, 700)), expected);
    }

    void keyboardOrder()
    {
        StatusPopover &card = popover();
        update({{"title", "A"}, {"queue", queueOf(2)}});
        QList<QWidget *> order;
        QWidget *widget = card.openAppButton();
        // The focus chain is a ring, so the walk ends when it is back at its start. The limit of
        // 20 stops it if the ring holds many more widgets.
        do {
            // Disabled widgets are part of the chain but Tab passes over them. With two rows that
            // drops the first row's up button and the last row's down button, which is why neither
            // is in the expected list.
            if (widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
                order.append(widget);
            widget = widget->nextInFocusChain();
        } while (widget != card.openAppButton() && order.size() < 20);
        const QList<QWidget *> expected{card.openAppButton(), card.previousButton(), card.playButton(),
                                        card.nextButton(),    card.scrubber(),       card.volumeSlider(),
                                        card.rows()[0].down,  card.rows()[0].entry,  card.rows()[1].up,
                                        card.rows()[1].entry};
        // Only the leading ten are compared; what follows them in the chain is left open. If fewer
        // were found, mid() returns a shorter list and the check fails.
        QCOMPARE(order.mid(0, expected.size()), expected);
    }

    void queueRows_data()
    {
        QTest::addColumn<QVariantList>("queue");
        QTest::addColumn<qint64>("index");
        QTest::addColumn<QStringList>("labels");  // the first rows' labels
        QTest::addColumn<QList<bool>>("active");  // the same rows
        QTest::addColumn<int>("rows");

        // The card stops at 40 rows. Labels and active flags are given for just the first three.
        QTest::newRow("45 entries show 40") << queueOf(45) << qint64(2)
                                            << QStringList{"Song 0 — Nara", "Song 1 — Nara", "Song 2 — Nara"}
                                            << QList<bool>{false, false, true} << 40;
        // Values of the wrong type count as missing: title 5 turns into "Track", artist true is
        // ignored and active "yes" does not mark the row. A proper active flag beats the index:
        // the index is 3, yet "Off" with active false stays unmarked while "On" at 4 is marked.
        QVariantList odd{QVariantMap{{"artist", "Nara"}}, entry("Solo"), QVariantMap{{"title", 5}, {"artist", true}},
                         QVariantMap{{"title", "Off"}, {"active", false}}, QVariantMap{{"title", "On"}, {"active", true}},
                         QVariantMap{{"active", "yes"}}};
        QTest::newRow("missing and wrong keys") << odd << qint64(3)
                                                << QStringList{"Track — Nara", "Solo", "Track", "Off", "On", "Track"}
                                                << QList<bool>{false, false, false, false, true, false} << 6;
        // A list with anything but maps in it counts as no queue.
        QTest::newRow("not all maps") << QVariantList{entry("A"), QString("B")} << qint64(0) << QStringList()
                                      << QList<bool>() << 0;
        // Outside text stays as written, in the row and in its tool tip.
        QTest::newRow("markup in a title") << QVariantList{entry("<b>Bo</b>", "<i>A</i>")} << qint64(0)
                                           << QStringList{"<b>Bo</b> — <i>A</i>"} << QList<bool>{true} << 1;
        // An index beyond the queue marks no row; it is not pulled back to the last one.
        QTest::newRow("index past the end") << queueOf(2) << qint64(9) << QStringList{"Song 0 — Nara", "Song 1 — Nara"}
                                            << QList<bool>{false, false} << 2;
    }

    void queueRows()
    {
        QFETCH(QVariantList, queue);
        QFETCH(qint64, index);
        QFETCH(QStringList, labels);
        QFETCH(QList<bool>, active);
        QFETCH(int, rows);
        StatusPopover &card = popover();
        update({{"title", "A"}, {"queue", queue}, {"queueIndex", index}});
        QCOMPARE(card.rows().size(), rows);
        // The placeholder line exists exactly when there are no rows.
        QCOMPARE(!card.emptyLine(), rows > 0);
        // first() and last() below need a list that is not empty.
        if (rows == 0)
            return;
        for (int i = 0; i < labels.size(); ++i) {
            const StatusPopover::Row &row = card.rows().at(i);
            QCOMPARE(row.label, labels.at(i));
            QCOMPARE(row.active, active.at(i));
            // Inactive rows start with three spaces where the active one has its marker.
            QCOMPARE(row.entry->text(), (active.at(i) ? QStringLiteral("▶ ") : QStringLiteral("   ")) + labels.at(i));
            QCOMPARE(shownToolTip(row.entry->toolTip()), labels.at(i));
            QCOMPARE(row.up->toolTip(), QStringLiteral("Move up"));
            QCOMPARE(row.down->toolTip(), QStringLiteral("Move down"));
        }
        // ↑ from the second row on; ↓ while another entry follows in the
        // whole queue, not only among the rows shown.
        QVERIFY(!card.rows().first().up->isEnabled());
        // With a single row the first is also the last, so its up button is rightly disabled.
        QVERIFY(card.rows().last().up->isEnabled() || rows == 1);
        // With 45 entries 40 rows are shown, and 40 < 45 keeps the last down button enabled. With
        // 2 of 2 shown it is disabled.
        QCOMPARE(card.rows().last().down->isEnabled(), rows < queue.size());
    }

    void queueRowsSendTheirCalls()
    {
        StatusPopover &card = popover();
        update({{"title", "A"}, {"queue", queueOf(45)}});
        // Row 39 is the last one shown, but entry 40 follows it in the queue. Moving behind that
        // hidden entry means the gap before 41.
        card.rows().at(39).down->click();
        MethodCall sent = takeOne();
        QCOMPARE(sent.method, QStringLiteral("reorderQueue"));
        QCOMPARE(sent.arguments.toMap(), move(39, 41));

        update({{"title", "A"}, {"queue", queueOf(5)}});
        QVERIFY(!card.rows().at(0).up->isEnabled());
        QVERIFY(!card.rows().at(4).down->isEnabled());
        card.rows().at(2).up->click();
        QCOMPARE(takeOne().arguments.toMap(), move(2, 1));
        card.rows().at(0).down->click();
        QCOMPARE(takeOne().arguments.toMap(), move(0, 2));
        card.rows().at(3).entry->click();
        sent = takeOne();
        QCOMPARE(sent.method, QStringLiteral("playQueueIndex"));
        QCOMPARE(sent.arguments.toMap(), QVariantMap({{"index", qint64(3)}}));
        // Ends that cannot move send nothing, whatever asks.
        tray().queueMoveUp(0);
        // Index 4 is the last of five. Calling the controller directly goes around the disabled
        // buttons, so this shows that it checks the ends itself.
        tray().queueMoveDown(4);
        QVERIFY(takeAll().isEmpty());
        // The rows stay until the app pushes the new order.
        QCOMPARE(card.rows().at(2).label, QStringLiteral("Song 2 — Nara"));

        update({{"title", "A"}, {"queue", QVariantList()}});
        QVERIFY(card.rows().isEmpty());
        QVERIFY(card.emptyLine());
        QCOMPARE(card.emptyLine()->toolTip(), QStringLiteral("Queue empty — play from Search or Library"));
        // Only the start is compared, so a line shortened to fit the card still passes; the tool
        // tip above holds the full sentence.
        QVERIFY(card.emptyLine()->text().startsWith(QStringLiteral("Queue empty")));
    }

    void qualityLabel_data()
    {
        QTest::addColumn<bool>("hiRes");
        QTest::addColumn<QVariant>("sampleRate");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour"); // invalid: left as it was
        const QColor teal = StatusPopover::kTeal;
        QTest::newRow("hi-res with rate") << true << QVariant(96000) << "Hi-Res · 96000 Hz" << teal;
        // A rate of 0 is treated like no rate, so the label never reads "0 Hz" here.
        QTest::newRow("hi-res, rate 0") << true << QVariant(0) << "Hi-Res" << teal;
        QTest::newRow("hi-res, no rate") << true << QVariant() << "Hi-Res" << teal;
        QTest::newRow("plain rate") << false << QVariant(44100) << "44100 Hz" << StatusPopover::kTertiaryText;
        // With nothing to show the text is emptied and the colour is not touched.
        QTest::newRow("nothing") << false << QVariant() << "" << QColor();
    }

    void qualityLabel()
    {
        QFETCH(bool, hiRes);
        QFETCH(QVariant, sampleRate);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        StatusPopover &card = popover();
        // Clearing keeps the quality label, so this push gives every data row the same known start
        // and a defined colour to compare with.
        update({{"title", "A"}, {"hiRes", false}, {"sampleRate", 48000}});
        const QColor before = card.hiResColour();
        QVariantMap map{{"title", "A"}, {"hiRes", hiRes}};
        // An invalid value stands for a key that is absent from the map, not for one that holds
        // null.
        if (sampleRate.isValid())
            map.insert("sampleRate", sampleRate);
        update(map);
        QCOMPARE(card.hiResField()->fullText(), text);
        QCOMPARE(card.hiResColour(), colour.isValid() ? colour : before);
    }

    void scrollRule_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<QString>("method");
        QTest::addColumn<double>("newVolume");
        // Sideways movement skips only when it is strong enough and outweighs the vertical part: 3
        // against 1 does, 1.5 alone does not, and 2 against 2 counts as vertical.
        QTest::newRow("sideways right: previous") << 0.5 << 3.0 << 1.0 << true << "previous" << 0.5;
        QTest::newRow("sideways left: next") << 0.5 << -3.0 << 0.0 << true << "next" << 0.5;
        QTest::newRow("1.5 is not sideways") << 0.5 << 1.5 << 0.0 << false << "" << 0.5;
        // A volume step is 0.04 whatever the size of dy: 2 gives 0.5 + 0.04 = 0.54, and -1 gives
        // 0.5 - 0.04 = 0.46.
        QTest::newRow("dx 2 dy 2: volume") << 0.5 << 2.0 << 2.0 << true << "setVolume" << 0.54;
        QTest::newRow("down a step") << 0.5 << 0.0 << -1.0 << true << "setVolume" << 0.46;
        // 0.98 + 0.04 would be 1.02 and is held at 1. The next row does the same at the other end,
        // where 0.02 - 0.04 is held at 0.
        QTest::newRow("up to the top") << 0.98 << 0.0 << 1.0 << true << "setVolume" << 1.0;
        QTest::newRow("down to the bottom") << 0.02 << 0.0 << -1.0 << true << "setVolume" << 0.0;
        QTest::newRow("dy 0.2 passes on") << 0.5 << 0.0 << 0.2 << false << "" << 0.5;
    }

    void scrollRule()
    {
        QFETCH(double, volume);
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(bool, consumed);
        QFETCH(QString, method);
        QFETCH(double, newVolume);
        // Sets the starting volume. It must not send a call of its own, because the count below
        // allows for one at most.
        bridge().setVolumeFromView(volume);
        // The result tells whether the wheel event was used up; false lets it pass on.
        QCOMPARE(tray().scroll(dx, dy), consumed);
        QCOMPARE(bridge().volume(), newVolume);
        const QList<MethodCall> calls = takeAll();
        QCOMPARE(calls.size(), method.isEmpty() ? 0 : 1);
        if (method.isEmpty())
            return;
        QCOMPARE(calls.first().method, method);
        if (method == QLatin1String("setVolume")) {
            QCOMPARE(calls.first().arguments.toMap().value("volume").toDouble(), newVolume);
            // The touch bar shows the same volume and has to change together with the bridge.
            QCOMPARE(bridge().touchBar()->volumeItem()->value, newVolume);
        }
    }

    void sidewaysSkipsAtMostOncePerWindow()
    {
        QVERIFY(tray().scroll(3, 0));
        QCOMPARE(takeOne().method, QStringLiteral("previous"));
        // The limit itself still belongs to the window: at exactly kSkipWindowMs the skip is held
        // back, one millisecond later it goes out. That also shows that a held-back skip does not
        // start the window anew.
        rig.clock->advance(StatusBarPlayerController::kSkipWindowMs);
        QVERIFY(tray().scroll(-3, 0)); // still consumed, nothing sent
        QVERIFY(takeAll().isEmpty());
        rig.clock->advance(1);
        QVERIFY(tray().scroll(-3, 0));
        QCOMPARE(takeOne().method, QStringLiteral("next"));
    }

    void wheelStepsOfTheTray_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("orientation");
        QTest::addColumn<QPointF>("step");
        // Only the sign of delta counts, so 120 and 1 both make a single step. Sideways steps have
        // length 2 because scroll() does not take even 1.5 for a sideways move.
        QTest::newRow("sideways positive") << 120 << "horizontal" << QPointF(2, 0);
        QTest::newRow("sideways negative") << -1 << "Horizontal" << QPointF(-2, 0);
        QTest::newRow("up") << 1 << "vertical" << QPointF(0, 1);
        QTest::newRow("down") << -120 << "vertical" << QPointF(0, -1);
        // No movement and an unknown orientation both give a zero step. The orientation's case
        // does not matter, as "Horizontal" above shows.
        QTest::newRow("no delta") << 0 << "vertical" << QPointF();
        QTest::newRow("unknown") << 3 << "diagonal" << QPointF();
    }

    void wheelStepsOfTheTray()
    {
        QFETCH(int, delta);
        QFETCH(QString, orientation);
        QFETCH(QPointF, step);
        QCOMPARE(StatusNotifierItem::stepOf(delta, orientation), step);
    }

    void itemTitleAndToolTip_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("toolTip");
        const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one cluster
        const QString accented = QStringLiteral("e\u0301");                                      // one cluster
        // Two joined clusters and 16 letters make 18 visible characters but 26 UTF-16 units, so a
        // limit that counted units would cut this title.
        const QString eighteen = family + accented + QStringLiteral("abcdefghijklmnop");
        QTest::newRow("18 shown whole") << "abcdefghijklmnopqr" << "Nara" << " abcdefghijklmnopqr"
                                        << "abcdefghijklmnopqr — Nara";
        // Up to 18 characters are shown whole. From 19 on, the first 16 are kept and "…" is added,
        // so this one ends after "p". The tool tip keeps the full title.
        QTest::newRow("19 cut to 16") << "abcdefghijklmnopqrs" << "" << " abcdefghijklmnop…" << "abcdefghijklmnopqrs";
        QTest::newRow("18 clusters") << eighteen << "" << " " + eighteen << eighteen;
        // Dropping the last two units removes "o" and "p", which leaves 16 clusters: the family,
        // the accented e and 14 letters.
        QTest::newRow("19 clusters") << eighteen + "q" << "Nara" << " " + eighteen.left(eighteen.size() - 2) + "…"
                                     << eighteen + "q — Nara";
        // An empty title falls back to the product name. Alone, that name is not shown beside the
        // icon; with an artist, as in the next row, it is.
        QTest::newRow("default title alone") << "" << "" << "" << "Calimora Music";
        QTest::newRow("default title, an artist") << "Calimora Music" << "Nara" << " Calimora Music"
                                                  << "Calimora Music — Nara";
    }

    void itemTitleAndToolTip()
    {
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QFETCH(QString, shown);
        QFETCH(QString, toolTip);
        update({{"title", title}, {"artist", artist}, {"playing", true}});
        QCOMPARE(tray().itemTitle(), shown);
        QCOMPARE(tray().itemToolTip(), toolTip);
        QCOMPARE(tray().itemSymbol(), QStringLiteral("play.circle.fill"));
        // Clearing has to take the title away as well as the icon's playing state, or the last
        // song would stay next to the icon.
        call("clearNowPlaying");
        QCOMPARE(tray().itemTitle(), QString());
        QCOMPARE(tray().itemToolTip(), QStringLiteral("Calimora Music"));
        QCOMPARE(tray().itemSymbol(), QStringLiteral("music.note"));
    }

    void iconImages()
    {
        for (bool playing : {true, false}) {
            const QList<QImage> &images = StatusBarPlayerController::menuBarImages(playing);
            QVERIFY(images.size() >= 3);
            for (const QImage &image : images) {
                QCOMPARE(image.width(), image.height());
                // A null image is 0 by 0 and so passes the square check above; it needs a check of
                // its own.
                QVERIFY(!image.isNull());
                // At least one of two points must be painted, since a shape need not cover its
                // centre. The second point lies to the lower left.
                QVERIFY(image.pixelColor(image.width() / 2, image.height() / 2).alpha() > 0 ||
                        image.pixelColor(image.width() / 3, image.height() * 3 / 4).alpha() > 0);
            }
        }
        // These are standard freedesktop icon names, which a desktop's icon theme can supply.
        QCOMPARE(StatusBarPlayerController::menuBarIconName(true), QStringLiteral("media-playback-start"));
        QCOMPARE(StatusBarPlayerController::menuBarIconName(false), QStringLiteral("audio-x-generic"));
    }

    void scrubbingHoldsRefreshesThenSeeksOnce()
    {
        StatusPopover &card = popover();
        tray().showPopover();
        update({{"title", "A"}, {"durationMs", 200000}, {"positionMs", 10000}, {"playing", true}});
        // A value set from outside the controller's own refresh counts as a drag. 50123 ms shows
        // as 0:50, and 200000 - 50123 = 149877 ms as -2:29. Both drop the fraction, so the two
        // times can add up to one second less than the duration.
        card.scrubber()->setValue(50123);
        QVERIFY(tray().scrubbing());
        QCOMPARE(card.elapsedField()->text(), QStringLiteral("0:50"));
        QCOMPARE(card.remainingField()->text(), QStringLiteral("-2:29"));

        // Updates from the app leave the slider and the times alone meanwhile.
        update({{"progressOnly", true}, {"durationMs", 200000}, {"positionMs", 20000}, {"playing", true}});
        // A full push must respect the drag too, not just the progress one before it.
        update({{"title", "A"}, {"durationMs", 200000}, {"positionMs", 21000}, {"playing", true}});
        QCOMPARE(card.scrubber()->value(), 50123);
        QCOMPARE(card.elapsedField()->text(), QStringLiteral("0:50"));

        rig.clock->advance(100);
        card.scrubber()->setValue(60456);
        // The second move restarts the delay. Had the timer of the first one kept running, it
        // would have fired during this advance, as 100 ms had already passed.
        rig.clock->advance(StatusBarPlayerController::kScrubCommitMs - 1);
        QVERIFY(takeAll().isEmpty());
        rig.clock->advance(1);
        const MethodCall seek = takeOne();
        QCOMPARE(seek.method, QStringLiteral("seek"));
        // Checked apart from the value, because toLongLong() below would also convert a double
        // without complaint.
        QCOMPARE(seek.arguments.toMap().value("positionMs").typeId(), QMetaType::LongLong);
        QCOMPARE(seek.arguments.toMap().value("positionMs").toLongLong(), 60456);
        QVERIFY(!tray().scrubbing());
        // The bridge takes over the new position at once, in seconds, without waiting for the app
        // to push it.
        QCOMPARE(bridge().positionSec(), 60.456);

        // After the commit the slider follows the app again.
        update({{"progressOnly", true}, {"durationMs", 200000}, {"positionMs", 61000}, {"playing", true}});
        QCOMPARE(card.scrubber()->value(), 61000);

        // Closing the card ends the drag; its seek still goes out.
        card.scrubber()->setValue(90000);
        hidePopover();
        // The drag ends as soon as the card closes, while the seek still waits out its full delay.
        QVERIFY(!tray().scrubbing());
        rig.clock->advance(StatusBarPlayerController::kScrubCommitMs);
        QCOMPARE(takeOne().arguments.toMap().value("positionMs").toLongLong(), 90000);
    }

    void volumeSliderSendsAfterAPause()
    {
        StatusPopover &card = popover();
        update({{"title", "A"}, {"volume", 0.8}});
        card.volumeSlider()->setValue(300);
        // Moving again before the pause is over replaces the first value: only 250, which is 0.25,
        // is sent.
        card.volumeSlider()->setValue(250);
        rig.clock->advance(StatusBarPlayerController::kVolumeCommitMs - 1);
        QVERIFY(takeAll().isEmpty());
        // Until the commit the bridge keeps the old volume, even though the slider has already
        // moved.
        QCOMPARE(bridge().volume(), 0.8);
        rig.clock->advance(1);
        const MethodCall sent = takeOne();
        QCOMPARE(sent.method, QStringLiteral("setVolume"));
        QCOMPARE(sent.arguments.toMap().value("volume").toDouble(), 0.25);
        QCOMPARE(bridge().volume(), 0.25);
        QCOMPARE(bridge().touchBar()->volumeItem()->value, 0.25);
    }

    void cardPicture()
    {
        StatusPopover &card = popover();
        // The folder is removed when this object is destroyed, so it has to live as long as the
        // card may read the cover from it.
        QTemporaryDir dir;
        const QString file = dir.filePath("cover.png");
        QImage cover(64, 64, QImage::Format_RGB32);
        cover.fill(QColor(0x2d, 0x6a, 0x8a));
        QVERIFY(cover.save(file));
        QVariantList queue = queueOf(12);
        // One long title with an ampersand in the artist, to try both cutting and plain text in a
        // row.
        queue[3] = entry("A very long title that has to be cut somewhere near the edge", "Nara & The Night Ferry");
        update({{"title", "A very long title that has to be cut somewhere near the edge"},
                {"artist", "Nara & The Night Ferry"}, {"album", "Harbour Sessions"}, {"durationMs", 210000},
                {"positionMs", 65000}, {"playing", true}, {"volume", 0.6}, {"lyricLine", "and the river runs"},
                {"queue", queue}, {"queueIndex", 1}, {"hiRes", true}, {"sampleRate", 96000},
                {"artworkUrl", QUrl::fromLocalFile(file).toString()}});
        tray().showPopover();
        card.volumeSlider()->setFocus();
        settle(); // the new rows are laid out
        const QImage shot = card.grab().toImage();
        // The grabbed picture is in device pixels, so the card's size is scaled by the pixel
        // ratio: at a ratio of 2 it is 640 by 880.
        QCOMPARE(shot.size(), QSize(320, 440) * card.devicePixelRatioF());
        // Kept next to the test program for viewing by eye; the result of saving is not checked.
        shot.save(QCoreApplication::applicationDirPath() + "/status_popover.png");
        // Every row inside the card's width: nothing runs off its edge.
        for (const StatusPopover::Row &row : card.rows())
            QVERIFY(row.entry->geometry().right() <= card.queueStack()->width());
    }
};

// Creates the QApplication that widgets need and runs the private slots. The class is declared in
// a .cpp file, so its generated meta-object code has to be included here at the end.
QTEST_MAIN(DesktopPanelsTrayTest)
#include "test_desktop_panels_tray.moc"
