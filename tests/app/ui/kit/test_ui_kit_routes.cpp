/*
 * Tests the navigator's stack of pages and the sheets, dialogs and snack bars laid over it, using
 * simulated mouse and keyboard input. Every test starts from a 400×600 navigator showing a home
 * page, which counts as depth 1. Pushing a page or opening an overlay adds a route, and a task
 * hands its result to the opener when the route closes. Closing takes effect at once, while the
 * widgets go on sliding away until the clock is moved; tests therefore check the stack first and
 * call settle() before they expect widgets to be hidden or deleted.
 */
#include "kit_mouse.h"
#include "manual_scheduler.h"
#include "task_runner.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/kit/route.h"
#include "ui/kit/snack_bar_host.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// A page with one label inside, as a screen would have.
QWidget *makePage(const QString &name, QPointer<QLabel> *inner = nullptr)
{
    auto *page = new QWidget();
    page->setObjectName(name);
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(name, page);
    layout->addWidget(label);
    // The QPointer turns null when the label is destroyed, which lets a test see when the page's
    // widgets are really gone.
    if (inner)
        *inner = label;
    return page;
}

// What a view does after a wait: touch itself only while still shown.
QCoro::Task<bool> touchAfterWait(QPointer<QWidget> view, qint64 ms)
{
    // The widget may be deleted during this wait. The QPointer is taken by value, so it lives in
    // the coroutine's own frame and is null afterwards if that happened.
    co_await Scheduler::instance().delay(ms);
    if (!Navigator::stillShown(view))
        co_return false;
    view->setProperty("touched", true);
    co_return true;
}

void settle(ManualScheduler &clock)
{
    // The order matters: moving the clock ends the slides, which leaves widgets waiting for
    // deletion; the next call deletes them, and the last one handles what that has queued. 400 ms
    // is longer than the slides tested here.
    clock.advance(400);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
} // namespace

class UiKitRoutesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<Navigator> nav;

private Q_SLOTS:
    void init()
    {
        // The clock exists before the navigator and, in cleanup(), outlives it, so animations and
        // waits have a scheduler for as long as widgets can use it.
        clock = std::make_unique<ManualScheduler>();
        nav = std::make_unique<Navigator>();
        // The geometry checks below build on this size: a sheet panel at y = 300 with height 300,
        // for example, ends at the lower edge, 600.
        nav->resize(400, 600);
        nav->setHome(makePage("home"));
        nav->show();
    }

    void cleanup()
    {
        nav.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        clock.reset();
    }

    void pushThenPopHandsTheResultToTheOpener()
    {
        QPointer<QLabel> inner;
        QWidget *page = makePage("detail", &inner);
        // The runner holds the push's task, which stays unfinished until the page is closed.
        TaskRunner opened(nav->push(page));
        QCOMPARE(nav->depth(), 2);
        QCOMPARE(nav->currentPage(), page);
        // Both lookups start from a label deep inside the page, as view code would; they do not
        // need the page itself.
        QVERIFY(Navigator::stillShown(inner));
        QVERIFY(Navigator::of(inner) == nav.get());

        QVERIFY(nav->pop(42));
        // Closed at once, although its widgets still slide away.
        QVERIFY(inner);
        QVERIFY(!Navigator::stillShown(inner));
        QVERIFY(opened.wait());
        QCOMPARE(opened.outcome().value->toInt(), 42);
        // The depth has already dropped, before any time has passed for the slide.
        QCOMPARE(nav->depth(), 1);

        settle(*clock);
        QVERIFY(inner.isNull());
        // The home page is the last route and cannot be popped; both calls return false and leave
        // it in place.
        QVERIFY(!nav->pop());
        QVERIFY(!nav->maybePop());
    }

    void stillShownGuardsWorkAfterAWait_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("page popped") << "pop";
        QTest::newRow("page destroyed") << "destroy";
        QTest::newRow("page still open") << "none";
    }

    void stillShownGuardsWorkAfterAWait()
    {
        QFETCH(QString, ending);
        QPointer<QLabel> inner;
        QWidget *page = makePage("detail", &inner);
        fireAndForgetPush(page);
        // A QCoro task runs at once up to its first wait, so the ending chosen below falls in the
        // middle of the 100 ms.
        TaskRunner work(touchAfterWait(QPointer<QWidget>(inner.data()), 100));
        // After a pop the label still exists but belongs to a closed route; after a delete the
        // pointer is null. The guard has to say no in both cases, so a null check alone would not
        // do.
        if (ending == "pop")
            nav->pop();
        else if (ending == "destroy")
            delete page;
        clock->advance(100);
        QVERIFY(work.wait());
        QCOMPARE(*work.outcome().value, ending == "none");
        if (ending == "none")
            QVERIFY(inner->property("touched").toBool());
        // A null pointer counts as not shown, so callers need no check of their own first.
        QVERIFY(!Navigator::stillShown(QPointer<QWidget>()));
    }

    void destroyedPageGivesTheOpenerNull()
    {
        QWidget *page = makePage("detail");
        TaskRunner opened(nav->push(page));
        // Lets the page finish sliding in. Until then the home page stays visible and the next
        // check would fail.
        settle(*clock);
        QVERIFY(!nav->routes().first()->widget()->isVisible());
        // Deleted without a pop. The opener must still get an answer, an invalid QVariant, or its
        // coroutine would wait for ever.
        delete page;
        QVERIFY(opened.wait());
        QVERIFY(!opened.outcome().value->isValid());
        // The stack lets go of it, and what lay beneath shows again.
        QCOMPARE(nav->depth(), 1);
        QVERIFY(nav->currentPage()->isVisible());

        BottomSheet *sheet = BottomSheet::open(nav->currentPage(), new QLabel("x"));
        QCOMPARE(nav->depth(), 2);
        // A sheet is a route on the same stack, so deleting it directly takes it off there as
        // well.
        delete sheet;
        QCOMPARE(nav->depth(), 1);
        QVERIFY(!nav->pop());
    }

    void replaceSwapsTheTopPage()
    {
        TaskRunner first(nav->push(makePage("a")));
        QWidget *b = makePage("b");
        // The second argument is the result for whoever opened the page being replaced. The task
        // returned belongs to the new page and ends when that one closes.
        TaskRunner second(nav->replace(b, QStringLiteral("replaced")));
        // Still 2: home and the new page. The old page leaves the stack as the new one enters.
        QCOMPARE(nav->depth(), 2);
        QCOMPARE(nav->currentPage(), b);
        QVERIFY(first.wait());
        QCOMPARE(first.outcome().value->toString(), QStringLiteral("replaced"));
        QVERIFY(!second.finished());
        nav->pop(7);
        QVERIFY(second.wait());
        QCOMPARE(second.outcome().value->toInt(), 7);
    }

    void pagesBeneathAreHiddenOnceCovered()
    {
        QWidget *home = nav->currentPage();
        QWidget *page = makePage("detail");
        fireAndForgetPush(page);
        QVERIFY(home->isVisible()); // still seen while the page slides in
        settle(*clock);
        QCOMPARE(page->pos(), QPoint(0, 0));
        QVERIFY(!home->isVisible());
        nav->pop();
        // No settle() before this check: the page beneath must be visible from the start of the
        // slide out, or the leaving page would uncover an empty area.
        QVERIFY(home->isVisible());
    }

    void theHomePageFollowsASizeSetBeforeShowing()
    {
        // A window lays its navigator out before it is shown.
        Navigator hidden;
        auto *home = makePage("home");
        hidden.setHome(home);
        // Qt holds back the resize event of a hidden widget until it is shown, so the home page
        // has to be laid out correctly at that moment too.
        hidden.resize(1280, 800);
        hidden.show();
        QCOMPARE(home->size(), QSize(1280, 800));
    }

    void popFromInsideASheetClosesTheSheetFirst()
    {
        QPointer<QLabel> inPage;
        fireAndForgetPush(makePage("detail", &inPage));
        auto *content = new QLabel("sheet");
        QPointer<BottomSheet> sheet = BottomSheet::open(inPage, content);
        TaskRunner result(sheet->result());
        // Home, detail page and sheet. The sheet was opened from a label in the page, yet it is a
        // child of the navigator and not of that page.
        QCOMPARE(nav->depth(), 3);
        QVERIFY(sheet->parentWidget() == nav.get());

        // Asked from inside the sheet, this closes the sheet and hands over the result; the page
        // it was opened from stays, and the depth goes from 3 to 2.
        QVERIFY(Navigator::popFrom(content, QStringLiteral("picked")));
        QVERIFY(result.wait());
        QCOMPARE(result.outcome().value->toString(), QStringLiteral("picked"));
        QVERIFY(!Navigator::stillShown(QPointer<QWidget>(content)));
        QVERIFY(Navigator::stillShown(inPage));
        QCOMPARE(nav->depth(), 2);
        settle(*clock);
        // The sheet deletes itself once it has slid out, so code that keeps a pointer to one needs
        // a QPointer.
        QVERIFY(sheet.isNull());
    }

    // A sheet that may be dismissed has a close button at its top right:
    // named, reached with Tab (which stays inside the sheet) and pressed with
    // the keyboard, it closes the sheet. One that may not has none.
    void sheetCloseButtonIsReachableAndCloses()
    {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *first = new QLineEdit(content);
        auto *second = new QPushButton(QStringLiteral("Go"), content);
        column->addWidget(first);
        column->addWidget(second);
        BottomSheet::Options options;
        options.closeName = QStringLiteral("Schließen");
        QPointer<BottomSheet> sheet = BottomSheet::open(nav->currentPage(), content, options);
        TaskRunner result(sheet->result());
        settle(*clock);
        QAbstractButton *close = sheet->closeButton();
        QVERIFY(close && close->isVisible());
        QCOMPARE(close->accessibleName(), QStringLiteral("Schließen"));
        // The name can change while the sheet is open, and the same button takes it over.
        sheet->setCloseName(QStringLiteral("Close"));
        QCOMPARE(close->accessibleName(), QStringLiteral("Close"));
        // Top right of the panel, clear of the handle's middle.
        const QRect inPanel(close->mapTo(sheet->panel(), QPoint(0, 0)), close->size());
        QVERIFY(sheet->panel()->rect().contains(inPanel));
        // The panel is 400 wide, so the button has to start to the right of x = 200.
        QVERIFY(inPanel.left() > sheet->panel()->width() / 2);
        QVERIFY(inPanel.top() < 20);

        // Tab order: the close button, then the content; round again.
        nav->activateWindow();
        // Focus belongs to the active window: without one, focusWidget() returns null and the key
        // clicks below would have no target.
        QApplication::setActiveWindow(nav.get());
        close->setFocus(Qt::TabFocusReason);
        // Starts with the close button; three presses of Tab then add the line edit, the push
        // button and the close button again.
        QList<QWidget *> stops{QApplication::focusWidget()};
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops << QApplication::focusWidget();
        }
        QCOMPARE(stops, (QList<QWidget *>{close, first, second, close}));
        // Shift+Tab from the close button goes round to the content's last stop.
        QTest::keyClick(close, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), second);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), close);
        QTest::keyClick(close, Qt::Key_Space);
        QVERIFY(result.wait());
        // The button closes without a value, so the opener sees an invalid QVariant, the same as
        // for any other dismissal.
        QVERIFY(!result.outcome().value->isValid());
        // Closed is what counts here: the sheet may still be sliding out or may already be
        // deleted, depending on what ran during the wait.
        QVERIFY(!sheet || !sheet->isOpen());

        BottomSheet::Options fixed;
        fixed.dismissible = false;
        BottomSheet *kept = BottomSheet::open(nav->currentPage(), new QLabel("busy"), fixed);
        settle(*clock);
        QVERIFY(!kept->closeButton());
        // Searching by object name as well shows that the button was not made at all, rather than
        // made and kept back.
        QVERIFY(!kept->findChild<QAbstractButton *>(QStringLiteral("sheetClose")));
        // Not dismissible limits the user; code can still close the sheet.
        kept->close();
    }

    void sheetTakesItsHeightFromTheWindow()
    {
        BottomSheet::Options options;
        // The factor applies to the navigator's height: 0.6 × 600 = 360, which puts the top edge
        // at 600 − 360 = 240. After the resize it is 0.6 × 800 = 480, with the top at 320.
        options.heightFactor = 0.6;
        BottomSheet *sheet = BottomSheet::open(nav->currentPage(), new QLabel("x"), options);
        clock->advance(300);
        QCOMPARE(sheet->panel()->height(), 360);
        QCOMPARE(sheet->panel()->y(), 240);
        nav->resize(400, 800);
        // The open sheet follows the resize at once; the clock is not moved in between.
        QCOMPARE(sheet->panel()->height(), 480);
        QCOMPARE(sheet->panel()->y(), 320);
    }

    void sheetDragDown_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("stepMs");
        QTest::addColumn<bool>("dismissed");
        // The panel is 300 high: half of it is 150.
        QTest::newRow("short slow drag springs back") << 120 << 6 << 60 << false;
        // 170 is past the half of 150, so the distance decides, even at a slow pace.
        QTest::newRow("long slow drag dismisses") << 170 << 6 << 60 << true;
        // 60 is far short of 150, so here the speed decides: 60 pixels in 3 × 10 ms is 2 pixels
        // per ms, against 120 in 6 × 60 ms, about 0.33, for the drag that springs back.
        QTest::newRow("short fling dismisses") << 60 << 3 << 10 << true;
        QTest::newRow("drag upwards stays") << -80 << 4 << 60 << false;
    }

    void sheetDragDown()
    {
        QFETCH(int, distance);
        QFETCH(int, steps);
        QFETCH(int, stepMs);
        QFETCH(bool, dismissed);
        auto *content = new QWidget();
        content->setMinimumHeight(200);
        BottomSheet *sheet = BottomSheet::open(nav->currentPage(), content);
        TaskRunner result(sheet->result());
        clock->advance(300);
        // The slide in must be over before the press, or the point below might miss the panel.
        QCOMPARE(sheet->panel()->geometry(), QRect(0, 300, 400, 300));

        // y = 400 lies 100 pixels below the top edge of the panel, which begins at 300.
        KitMouse::Drag d = KitMouse::press(nav.get(), QPoint(200, 400));
        QVERIFY(sheet->isAncestorOf(d.target));
        KitMouse::move(d, *clock, QPoint(0, distance), steps, stepMs);
        // The offset follows the pointer downwards and stops at zero: 120 gives 120, while −80
        // gives 0, so the panel cannot be pulled up past its place.
        QCOMPARE(sheet->dragOffset(), double(qMax(0, distance)));
        KitMouse::release(d);
        QCoreApplication::processEvents();
        QCOMPARE(sheet->isOpen(), !dismissed);
        // Back to zero after the release in both outcomes, without any movement of the clock.
        QCOMPARE(sheet->dragOffset(), 0.0);
        if (dismissed) {
            QVERIFY(result.wait());
            QVERIFY(!result.outcome().value->isValid());
        } else {
            QCOMPARE(sheet->panel()->y(), 300);
        }
    }

    void snackBarOutlivesTheSheetItWasShownFrom()
    {
        auto *content = new QLabel("sheet");
        QPointer<BottomSheet> sheet = BottomSheet::open(nav->currentPage(), content);
        clock->advance(300);
        // Shown from a label inside the sheet, but the host is a child of the navigator. Were it a
        // child of the sheet, it would be deleted along with it.
        SnackBarHost::showText(content, QStringLiteral("Link copied: http://x/studio"));
        SnackBarHost *host = SnackBarHost::of(nav.get());
        QVERIFY(host);
        QVERIFY(host->parentWidget() == nav.get());
        QVERIFY(!sheet->isAncestorOf(host));

        sheet->close();
        settle(*clock);
        QVERIFY(sheet.isNull());
        QVERIFY(host->isShowing());
        QVERIFY(host->isVisible());
        QCOMPARE(host->currentText(), QStringLiteral("Link copied: http://x/studio"));
        // The rest of its four seconds (400 ms went by while the sheet closed).
        clock->advance(3500);
        // 400 + 3500 = 3900 ms have passed, just under the four seconds; the next 200 make it
        // 4100.
        QVERIFY(host->isShowing());
        clock->advance(200);
        QVERIFY(!host->isShowing());
    }

    void aNewSnackBarReplacesTheCurrentOne()
    {
        QWidget *page = nav->currentPage();
        SnackBarHost::showText(page, QStringLiteral("first"));
        clock->advance(3000);
        SnackBarHost::showText(page, QStringLiteral("<b>second</b>"), 2000);
        SnackBarHost *host = SnackBarHost::of(page);
        // The second message reuses the host that is already there instead of stacking another one
        // on top.
        QCOMPARE(nav->findChildren<SnackBarHost *>().size(), 1);
        QCOMPARE(host->currentText(), QStringLiteral("<b>second</b>"));
        auto *label = host->findChild<QLabel *>();
        // Plain text keeps markup in a message from being interpreted: the tags appear as typed.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        clock->advance(1500); // past the first one's end
        // The first message would have ended at 4000 ms and it is now 4500. If its timer were
        // still running, it would have taken the second message down too early.
        QVERIFY(host->isShowing());
        // 1500 + 500 reaches the 2000 ms given for the second message exactly.
        clock->advance(500);
        QVERIFY(!host->isShowing());
    }

    void snackBarStaysAbovePagesPushedLater()
    {
        SnackBarHost::showText(nav->currentPage(), QStringLiteral("hello"));
        fireAndForgetPush(makePage("detail"));
        // Qt keeps child widgets in stacking order, the topmost last, so the last visible one
        // found by the loop is the one in front.
        const QList<QObject *> children = nav->children();
        QObject *top = nullptr;
        for (QObject *child : children)
            if (child->isWidgetType() && static_cast<QWidget *>(child)->isVisible())
                top = child;
        QVERIFY(qobject_cast<SnackBarHost *>(top));
    }

    void dialogResults_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QVariant>("expected");
        // An action hands over the value it was given. Dismissing the dialog gives an invalid
        // QVariant, which the opener can tell from every action.
        QTest::newRow("action button") << "done" << QVariant(QStringLiteral("done"));
        QTest::newRow("second action") << "reset" << QVariant(QStringLiteral("reset"));
        QTest::newRow("escape") << "escape" << QVariant();
        QTest::newRow("click beside it") << "barrier" << QVariant();
    }

    void dialogResults()
    {
        QFETCH(QString, how);
        QFETCH(QVariant, expected);
        ModalDialog::Options options;
        options.title = QStringLiteral("Playback speed");
        options.contentWidth = 320;
        QList<ModalDialog::Action> actions{{QStringLiteral("Reset"), QStringLiteral("reset")},
                                           {QStringLiteral("Done"), QStringLiteral("done"), true}};
        auto *content = new QLabel("1.00×");
        ModalDialog *dialog = ModalDialog::open(nav->currentPage(), content, options, actions);
        TaskRunner result(dialog->result());
        clock->advance(200);
        QCOMPARE(nav->depth(), 2);
        QVERIFY(dialog->panel()->geometry().contains(nav->rect().center()));
        // The button index follows the order of the actions list: 0 is Reset, 1 is Done. The point
        // (5, 5) is in the corner of the dialog widget, which covers the navigator; the panel sits
        // in the middle, so the click lands on the barrier beside it.
        if (how == "done")
            QTest::mouseClick(dialog->actionButton(1), Qt::LeftButton);
        else if (how == "reset")
            QTest::mouseClick(dialog->actionButton(0), Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(content, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(result.wait());
        QCOMPARE(*result.outcome().value, expected);
        // The route is off the stack as soon as the result is out; no settle() is needed for that.
        QCOMPARE(nav->depth(), 1);
    }

    void undismissibleDialogIgnoresEscapeAndBarrier()
    {
        ModalDialog::Options options;
        options.dismissible = false;
        auto *content = new QLabel("wait");
        ModalDialog *dialog = ModalDialog::open(nav->currentPage(), content, options);
        clock->advance(200);
        QTest::keyClick(content, Qt::Key_Escape);
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(dialog->isOpen());
        // Closing from code works all the same, since it is Escape and the barrier that are
        // ignored.
        dialog->close(1);
        QVERIFY(!dialog->isOpen());
    }

    void confirmAnswers()
    {
        TaskRunner answer(ModalDialog::confirm(nav->currentPage(), "Delete?", "It goes for good.", "Delete", "Cancel"));
        clock->advance(200);
        // confirm() returns just the answer's task, so the dialog has to be looked up among the
        // navigator's children.
        auto *dialog = nav->findChild<ModalDialog *>();
        QVERIFY(dialog);
        // Button 1 is the confirming one, and pressing it makes the answer true.
        QTest::mouseClick(dialog->actionButton(1), Qt::LeftButton);
        QVERIFY(answer.wait());
        QCOMPARE(*answer.outcome().value, true);
    }

    void overlaysWorkWithoutANavigator()
    {
        QWidget window;
        window.resize(300, 300);
        auto *inside = new QWidget(&window);
        window.show();
        auto *content = new QLabel("sheet");
        BottomSheet *sheet = BottomSheet::open(inside, content);
        // With no navigator above the widget, the overlay attaches to the top-level window and not
        // to the widget it was opened from.
        QVERIFY(sheet->parentWidget() == &window);
        TaskRunner result(sheet->result());
        // The sheet is still found from its own content, so popFrom() closes it and delivers the
        // result just as it does on a navigator.
        QVERIFY(Navigator::popFrom(content, 5));
        QVERIFY(result.wait());
        QCOMPARE(result.outcome().value->toInt(), 5);
        SnackBarHost::showText(inside, "ok");
        QVERIFY(SnackBarHost::of(inside)->parentWidget() == &window);
    }

    // Sheets and dialogs stay open across a palette change; one opened on a
    // surface colour of the palette takes that surface's new colour, a colour
    // of its own stays.
    void sheetsAndDialogsFollowThePalette()
    {
        ClmColors::bind("bright");
        BottomSheet::Options sheetOptions;
        sheetOptions.background = ClmColors::elevated;
        BottomSheet *sheet = BottomSheet::open(nav->currentPage(), new QLabel("sheet"), sheetOptions);
        ModalDialog::Options dialogOptions;
        dialogOptions.title = "Title";
        dialogOptions.background = QColor(0x12, 0x34, 0x56);
        ModalDialog *dialog = ModalDialog::open(nav->currentPage(), new QLabel("dialog"), dialogOptions,
                                                {{QStringLiteral("Done"), 1, true, ClmColors::accent, ClmColors::accentInk}});
        clock->advance(300);
        // These reveal whether a palette change deleted and rebuilt the overlays; the check on
        // them comes before the plain pointers are used again.
        QPointer<BottomSheet> keptSheet = sheet;
        QPointer<ModalDialog> keptDialog = dialog;

        ClmColors::bind("dark");
        // Binding comes first: the announcement makes open widgets read the colours again, and
        // before the switch they would find the old ones.
        Restyle::announce();
        QVERIFY(keptSheet && sheet->isOpen());
        QVERIFY(keptDialog && dialog->isOpen());
        QCOMPARE(nav->depth(), 3);
        QCOMPARE(sheet->background(), ClmColors::elevated);
        QCOMPARE(dialog->background(), QColor(0x12, 0x34, 0x56));

        // The opener re-labels and re-colours what only it knows.
        dialog->setTitle("Titre");
        dialog->setActionText(0, "OK");
        // From here on the dialog uses a palette surface instead of a colour of its own, so it has
        // to follow the next change, which the check after the second announcement confirms.
        dialog->setBackground(ClmColors::card);
        QCOMPARE(dialog->title(), "Titre");
        QCOMPARE(qobject_cast<QPushButton *>(dialog->actionButton(0))->text(), "OK");
        QCOMPARE(dialog->background(), ClmColors::card);
        auto *title = dialog->findChild<QLabel *>("dialogTitle");
        dialog->setTitleColor(QColor(0xAA, 0x11, 0x22));
        QCOMPARE(title->palette().color(QPalette::WindowText), QColor(0xAA, 0x11, 0x22));
        // An invalid colour removes the override, and the title goes back to the text colour of
        // the panel.
        dialog->setTitleColor(QColor());
        QCOMPARE(title->palette().color(QPalette::WindowText), dialog->panel()->palette().color(QPalette::WindowText));
        dialog->setTitle(QString());
        // With an empty title the label is hidden, not left as a blank line.
        QVERIFY(title->isHidden());
        ClmColors::bind("bright");
        Restyle::announce();
        QCOMPARE(dialog->background(), ClmColors::card);
        QCOMPARE(sheet->background(), ClmColors::elevated);
        dialog->close();
        sheet->close();
        settle(*clock);
        QCOMPARE(nav->depth(), 1);
    }

    // The home page set again is the same page with a new route: the old
    // route, on its way out, is not the one found.
    void homeSetAgainIsShownThroughItsNewRoute()
    {
        QWidget *home = nav->currentPage();
        QPointer<QLabel> inner = home->findChild<QLabel *>();
        nav->setHome(home);
        QVERIFY(Route::of(inner) && Route::of(inner)->isOpen());
        QVERIFY(Navigator::stillShown(inner));
        // Checked a second time because the old route goes away during this wait, and it must take
        // neither the page nor the new route's link to it along.
        settle(*clock);
        QVERIFY(Route::of(inner) && Route::of(inner)->isOpen());
        QVERIFY(Navigator::stillShown(inner));
        QCOMPARE(nav->depth(), 1);
    }

private:
    // For tests that do not care about the result. Dropping the task does not close the page: the
    // coroutine behind it runs on and the route stays on the stack.
    void fireAndForgetPush(QWidget *page)
    {
        auto task = nav->push(page);
        Q_UNUSED(task);
    }
};

QTEST_MAIN(UiKitRoutesTest)
#include "test_ui_kit_routes.moc"
