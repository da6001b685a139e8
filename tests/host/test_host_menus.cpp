/*
 * Checks where the File and Controls menus go in the menu bar and what their items do. The
 * placement is first tested as a plain function on lists of titles, then on the bar of a HostRig.
 * The item tests launch the delegate, which builds the menus and claims their keys at once, and
 * then turn the event loop, since items can reach the app only when the channel is there. Key
 * claims are static, so they have to end with the delegate or they would show up in later tests.
 */
#include "host_rig.h"
#include "menu_placement.h"

#include <QtTest>

namespace {
// Gives item and menu the same title; the case where they differ has a test of its own.
QList<MenuBarEntry> entries(const QStringList &titles)
{
    QList<MenuBarEntry> list;
    for (const QString &title : titles)
        list.append(MenuBarEntry{title, title});
    return list;
}

// Inserts in the order the placement assumes: File first, so the index for Controls already counts
// it. For App, Edit, Window, file is 1 and gives App, File, Edit, Window; controls is 3 and puts
// Controls before Window.
QStringList placed(const QStringList &titles)
{
    const MenuPlacement placement = placeCalimoraMenus(entries(titles));
    QStringList result = titles;
    result.insert(placement.file, QStringLiteral("File"));
    result.insert(placement.controls, QStringLiteral("Controls"));
    return result;
}
} // namespace

class HostMenusTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<QStringList>("bar");
        QTest::addColumn<QStringList>("expected");
        // Controls goes before Help if there is one, else before Window, else at the end. File
        // goes after the first entry.
        QTest::newRow("help and window") << QStringList{"App", "Edit", "View", "Window", "Help"}
                                         << QStringList{"App", "File", "Edit", "View", "Window", "Controls", "Help"};
        QTest::newRow("window only") << QStringList{"App", "Edit", "Window"}
                                     << QStringList{"App", "File", "Edit", "Controls", "Window"};
        QTest::newRow("neither") << QStringList{"App", "Edit", "View"}
                                 << QStringList{"App", "File", "Edit", "View", "Controls"};
        QTest::newRow("application menu alone") << QStringList{"App"} << QStringList{"App", "File", "Controls"};
        // With no first entry to follow, File takes index 0 and Controls index 1.
        QTest::newRow("empty bar") << QStringList{} << QStringList{"File", "Controls"};
        // Help stands before the place of File, so inserting File does not shift it: Controls gets
        // index 0 and File index 1.
        QTest::newRow("help first") << QStringList{"Help", "Window"}
                                    << QStringList{"Controls", "Help", "File", "Window"};
    }

    void placement()
    {
        QFETCH(QStringList, bar);
        QFETCH(QStringList, expected);
        QCOMPARE(placed(bar), expected);
    }

    void placementReadsTheMenusTitleAsWellAsTheItems()
    {
        // An item titled otherwise whose menu is the Help menu still counts.
        const MenuPlacement placement =
            placeCalimoraMenus({MenuBarEntry{"App", "App"}, MenuBarEntry{"?", "Help"}, MenuBarEntry{"Window", ""}});
        QCOMPARE(placement.file, 1);
        // Help is entry 1, and 2 once File is in. Going by the item title "?" alone, Controls
        // would land before Window, at 3.
        QCOMPARE(placement.controls, 2);
    }

    void menusGoWhereThePlacementSays()
    {
        HostRig rig;
        QCOMPARE(rig.barTitles(), QStringList{"Calimora Music"});
        // A bar that also holds the other usual menus.
        for (const char *title : {"Edit", "View", "Window", "Help"})
            rig.window.menuBar()->addMenu(QString::fromLatin1(title));
        // The other menus are added before this call because the launch is what places File and
        // Controls among them.
        rig.delegate->applicationDidFinishLaunching();
        QCOMPARE(rig.barTitles(),
                 (QStringList{"Calimora Music", "File", "Edit", "View", "Window", "Controls", "Help"}));

        // The same launch with only the application menu present, so both menus follow it.
        HostRig plain;
        plain.delegate->applicationDidFinishLaunching();
        QCOMPARE(plain.barTitles(), (QStringList{"Calimora Music", "File", "Controls"}));
    }

    void everyItemSendsItsMethodOnceTheChannelExists_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("method");
        // The title also names the row. It is read as UTF-8 for its "…", while the other texts are
        // plain ASCII. An empty method marks an item the host handles itself through a callback.
        auto row = [](const char *menu, const char *title, QKeySequence keys, const char *method) {
            QTest::addRow("%s", title) << QString::fromLatin1(menu) << QString::fromUtf8(title) << keys
                                       << QString::fromLatin1(method);
        };
        row("File", "Open…", QKeySequence(Qt::CTRL | Qt::Key_O), "openFiles");
        row("File", "Open Any…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), "openAny");
        row("File", "Open URL…", QKeySequence(Qt::CTRL | Qt::Key_U), "openUrl");
        row("File", "Add Folder…", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O), "addFolder");
        row("Controls", "Play/Pause", QKeySequence(), "playPause");
        row("Controls", "Next", QKeySequence(Qt::CTRL | Qt::Key_BracketRight), "next");
        row("Controls", "Previous", QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), "previous");
        row("Controls", "Tonemill Studio", QKeySequence(), "studio");
        row("Calimora Music", "Settings…", QKeySequence(Qt::CTRL | Qt::Key_Comma), "settings");
        row("Controls", "Mini Player", QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S), "");
        row("Controls", "Menu Bar Controls", QKeySequence(Qt::CTRL | Qt::META | Qt::SHIFT | Qt::Key_S), "");
    }

    void everyItemSendsItsMethodOnceTheChannelExists()
    {
        QFETCH(QString, menu);
        QFETCH(QString, title);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, method);
        HostRig rig;
        int miniPanel = 0;
        int popover = 0;
        rig.delegate->onMiniPlayer = [&]() { ++miniPanel; };
        rig.delegate->onStatusPopover = [&]() { ++popover; };
        rig.delegate->applicationDidFinishLaunching();
        QAction *action = rig.item(menu, title);
        QVERIFY(action);
        QCOMPARE(action->shortcut(), keys);
        // The host answers its bound combinations; the app's own keys skip them.
        if (!keys.isEmpty())
            QVERIFY(KeySequenceOwners::claimedByHost(keys[0]));

        // Before the channel: dropped, not queued.
        action->trigger();
        HostRig::turn();
        QVERIFY(rig.delegate->channel());
        // The channel has just come up; had the early trigger been queued, its call would be here.
        QCOMPARE(rig.methods(), QStringList{});

        action->trigger();
        HostRig::turn();
        QCOMPARE(rig.methods(), method.isEmpty() ? QStringList{} : QStringList{method});
        // A menu item sends its method name alone, without arguments.
        if (!rig.received.isEmpty())
            QVERIFY(!rig.received.first().arguments.isValid());
        // Both triggers count here: the callbacks do not need the channel, so they ran before it
        // existed as well.
        QCOMPARE(miniPanel, title == "Mini Player" ? 2 : 0);
        QCOMPARE(popover, title == "Menu Bar Controls" ? 2 : 0);
    }

    void everySettingsKeyItemOfTheFirstMenuIsWired()
    {
        HostRig rig;
        // Items join the menu before the launch, which is when they are wired. This one is found
        // by its Ctrl+, key and not by its title; "About" has no key and sends nothing.
        QAction *second = rig.window.applicationMenu()->addAction(QStringLiteral("Preferences"));
        second->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QAction *other = rig.window.applicationMenu()->addAction(QStringLiteral("About"));
        rig.delegate->applicationDidFinishLaunching();
        HostRig::turn();
        rig.window.settingsAction()->trigger();
        second->trigger();
        other->trigger();
        // One call from the window's own settings item and one from "Preferences".
        QCOMPARE(rig.methods(), (QStringList{"settings", "settings"}));
    }

    void claimsEndWithTheDelegate()
    {
        const QKeyCombination open(Qt::ControlModifier, Qt::Key_O);
        {
            HostRig rig;
            // Nothing is claimed by making a rig; the claims come with the launch.
            QVERIFY(!KeySequenceOwners::claimedByHost(open));
            rig.delegate->applicationDidFinishLaunching();
            QVERIFY(KeySequenceOwners::claimedByHost(open));
            // The keypad modifier is left out of the comparison, so the same key pressed with it
            // still belongs to the host.
            QVERIFY(KeySequenceOwners::claimedByHost(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Comma)));
            // In-app transport keys stay the app's.
            QVERIFY(!KeySequenceOwners::claimedByHost(QKeyCombination(Qt::ControlModifier, Qt::Key_Right)));
            // Only the delegate goes, the rig and its window stay, so the release is the
            // delegate's doing.
            rig.delegate.reset();
            QVERIFY(!KeySequenceOwners::claimedByHost(open));
        }
    }

    void closingOnlyHidesAndQuitHasItsKey()
    {
        HostRig rig;
        QCOMPARE(rig.window.quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        // Qt would otherwise quit the application when its last window closes.
        QApplication::setQuitOnLastWindowClosed(false);
        rig.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        rig.window.close();
        QVERIFY(!rig.window.isVisible());
        // A quit asked for by the close would need the event loop to take effect, so the loop gets
        // a turn before the count.
        HostRig::turn();
        QCOMPARE(quitting.count(), 0);
        rig.delegate->showMainWindow();
        QVERIFY(rig.window.isVisible());
    }
};

QTEST_MAIN(HostMenusTest)
#include "test_host_menus.moc"
