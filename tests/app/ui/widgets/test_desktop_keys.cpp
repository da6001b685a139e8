/*
 * Drives keyboard shortcuts through a real widget window and checks which of two players, cloud or
 * local, reacts and how. Both players run on scripted engines, so a key's outcome is read from
 * player state and from the engines' call logs. A typical test loads one or both players, takes a
 * snapshot with before(), sends a key, lets the work finish with settle(), and compares the
 * readable list from effects() with the expected one. The snapshot has to come after loading, or
 * the loading itself would count as an effect. The last test repeats the idea inside the full app
 * shell, where a transport observer also records the routed commands.
 */
#include "bridge/transport_routing.h"
#include "domain/local/local_media_item.h"
#include "platform/app_scope.h"
#include "player_rig.h"
#include "queue_tracks.h"
#include "scripted_media_engine.h"
#include "state/auth_state.h"
#include "state/cover_palette_state.h"
#include "state/eco_state.h"
#include "state/favorite_state.h"
#include "state/local_library_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "state/play_history_state.h"
#include "state/theme_state.h"
#include "state/wave_state.h"
#include "ui/kit/navigator.h"
#include "ui/shell/app_shell.h"
#include "ui/widgets/desktop_shortcuts.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {
// Delivers press and release straight to the target, synchronously, so the key handling has run
// when this returns, though work it started may still need settle(). An unaccepted key event
// travels on to the parent widgets, which is why the target's place inside or outside the wrapper
// matters.
void sendKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
{
    // A line edit inserts the text carried by the event, not the key code, so a plain Space needs
    // " " here to be typed at all. Other keys, and Space with a modifier, carry no text.
    const QString text = key == Qt::Key_Space && modifiers == Qt::NoModifier ? QStringLiteral(" ") : QString();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &release);
}

// What the players were before a key, to tell what the key did.
struct Before {
    int cloudIndex = -1;
    bool cloudWants = false;
    // Length of the engine's call log at the snapshot. effects() reads from this index on, so
    // earlier calls are not blamed on the key.
    int cloudCalls = 0;
    int localIndex = -1;
    bool localPlaying = false;
    int localCalls = 0;
};
} // namespace

// The fixture is rebuilt by init() and torn down by cleanup() around each test and each data row.
// The raw widget pointers belong to the window's widget tree and dangle once the window is reset.
class DesktopKeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PlayerRig> rig;
    std::unique_ptr<LocalPlayerState> local;
    // Owned by the local player, which receives it from the factory set in init(). It stays null
    // until that factory runs, so before() and effects() check it, while loadLocal() uses it only
    // after playing files.
    ScriptedEngine *localEngine = nullptr;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<QWidget> window;
    DesktopShortcuts *keys = nullptr;
    QLineEdit *search = nullptr;
    QPushButton *button = nullptr;
    QListWidget *list = nullptr;
    QLineEdit *outside = nullptr;
    // Commands reported by the transport observer, in order of arrival. Only the shell test
    // installs that observer.
    QList<TransportCommand> routed;

    // Lets what the keys started run to its end: replies through the event
    // loop, fades and other waits through the manual clock.
    void settle()
    {
        // Thirty rounds of 50 ms move the manual clock 1500 ms in total. Clock and event loop take
        // turns so that a reply handled in one round can start a wait which later rounds run out;
        // one big jump followed by one event pass would miss such chains.
        for (int i = 0; i < 30; ++i) {
            rig->clock->advance(50);
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        }
    }

    // The cloud player playing the second of three tracks, at `positionMs`.
    void loadCloud(qint64 positionMs)
    {
        // Starting at index 1 of three tracks leaves a neighbour on both sides, so a step forward
        // and a step back can both be seen.
        const TaskOutcome<void> out = rig->finish(rig->player->playQueue(QueueTracks::tracks({1, 2, 3}), QStringLiteral("Search"), false, 1));
        QVERIFY(!out.error);
        QCOMPARE(rig->player->currentIndex(), 1);
        QVERIFY(rig->player->wantPlaying());
        // Sets the position the seeks are measured from: with 3000 here, a 10-second step forward
        // is expected as a seek to 13000.
        rig->engine->setPosition(positionMs);
    }

    // The local player holding the second of three files, paused, at `positionMs`.
    void loadLocal(qint64 positionMs)
    {
        const QList<LocalMediaItem> items{LocalMediaItem::fromPath(QStringLiteral("/music/a.flac")),
                                          LocalMediaItem::fromPath(QStringLiteral("/music/b.flac")),
                                          LocalMediaItem::fromPath(QStringLiteral("/music/c.flac"))};
        QVERIFY(!rig->finish(local->playFiles(items, 1)).error);
        // Played first and then paused, which leaves a current item that is not playing. That is
        // the case in which the tests expect keys to go to the local player even though a cloud
        // track is loaded.
        QVERIFY(!rig->finish(local->pause()).error);
        QVERIFY(local->current().has_value());
        QVERIFY(!local->playing());
        QCOMPARE(local->queueIndex(), 1);
        // Gives the player a length of 180000 ms, which the row "Alt+Right near the end" depends
        // on: 175000 + 10000 is expected to stop at 180000.
        Q_EMIT localEngine->durationChanged(180000);
        // The position is set on the engine and also announced by the signal, so that engine and
        // player state agree; the comparison below confirms that the state took it over.
        localEngine->position = positionMs;
        Q_EMIT localEngine->positionChanged(positionMs);
        QCOMPARE(local->positionMs(), positionMs);
    }

    Before before() const
    {
        Before b;
        b.cloudIndex = rig->player->currentIndex();
        b.cloudWants = rig->player->wantPlaying();
        b.cloudCalls = int(rig->engine->calls.size());
        b.localIndex = local->queueIndex();
        b.localPlaying = local->playing();
        // With no local engine yet the baseline is 0, so if a key caused one to be created, its
        // whole log would count as new.
        b.localCalls = localEngine ? int(localEngine->calls.size()) : 0;
        return b;
    }

    // What happened to each player since `b`: "cloud next", "local seek 0", …
    QStringList effects(const Before &b) const
    {
        // Entries come in a fixed order, not in order of time: cloud step, cloud play or pause,
        // cloud seeks, then the same for local. Expected lists must follow it, as in {"local
        // next", "local plays"}.
        QStringList out;
        // Names a move by its distance: 1 to 2 gives "next", 1 to 0 gives "previous", and a jump
        // such as 0 to 2 gives "index 2". An unchanged index adds nothing.
        auto step = [&out](const QString &who, int from, int to) {
            if (to == from + 1)
                out << who + QStringLiteral(" next");
            else if (to == from - 1)
                out << who + QStringLiteral(" previous");
            else if (to != from)
                out << who + QStringLiteral(" index %1").arg(to);
        };
        step(QStringLiteral("cloud"), b.cloudIndex, rig->player->currentIndex());
        // Compares the two end states, so a pause and a resume between snapshot and check would
        // cancel out and leave no entry.
        if (rig->player->wantPlaying() != b.cloudWants)
            out << (b.cloudWants ? QStringLiteral("cloud pauses") : QStringLiteral("cloud plays"));
        // Looks at calls logged after the snapshot and reports seeks alone; other engine calls are
        // passed over, so they cannot upset the expected lists.
        for (qsizetype i = b.cloudCalls; i < rig->engine->calls.size(); ++i)
            if (rig->engine->calls[i].op == QLatin1String("seek"))
                out << QStringLiteral("cloud seek %1").arg(qint64(rig->engine->calls[i].value));
        step(QStringLiteral("local"), b.localIndex, local->queueIndex());
        if (local->playing() != b.localPlaying)
            out << (b.localPlaying ? QStringLiteral("local pauses") : QStringLiteral("local plays"));
        // The local log holds plain strings such as "seek 13000", so a prefix test finds the seeks
        // and the whole string goes into the result as "local seek 13000".
        if (localEngine)
            for (qsizetype i = b.localCalls; i < localEngine->calls.size(); ++i)
                if (localEngine->calls[i].startsWith(QLatin1String("seek ")))
                    out << QStringLiteral("local ") + localEngine->calls[i];
        return out;
    }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<PlayerRig>();
        QVERIFY(rig->started);
        local = std::make_unique<LocalPlayerState>();
        localEngine = nullptr;
        // Keeps a raw pointer to the engine before handing over ownership, so the tests can push
        // signals into it and read its calls.
        local->setEngineFactory([this] {
            auto engine = std::make_unique<ScriptedEngine>();
            localEngine = engine.get();
            return engine;
        });
        scope = std::make_unique<AppScope>();
        // Makes this scope the current one before any widget exists. The shortcuts depend on it to
        // reach the players, as withoutAScopeTheKeysPassThrough() shows by taking it away.
        AppScope::setCurrent(scope.get());
        scope->provide<PlayerState>(rig->player.get());
        scope->provide<LocalPlayerState>(local.get());

        // A search field, a button and a list inside the wrapper; a field
        // beside it, outside.
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        auto *content = new QWidget();
        auto *inner = new QVBoxLayout(content);
        search = new QLineEdit(content);
        button = new QPushButton(QStringLiteral("Play all"), content);
        list = new QListWidget(content);
        list->addItems({QStringLiteral("one"), QStringLiteral("two")});
        // A known current row, so a test can tell whether a key moved the list's selection.
        list->setCurrentRow(0);
        inner->addWidget(search);
        inner->addWidget(button);
        inner->addWidget(list);
        keys = new DesktopShortcuts(content);
        // Becomes a sibling of the wrapper once both are in the column, so its unhandled keys go
        // up to the window without passing through the shortcuts.
        outside = new QLineEdit();
        column->addWidget(outside);
        column->addWidget(keys);
        window->resize(600, 400);
        window->show();
        // Focus and key tests need a window that is really on screen, so wait for it before a test
        // starts.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // The order matters. Settling needs the rig's clock, so it comes before the rig goes. The
    // widgets go while the scope and players still exist, the current scope is unset before it is
    // destroyed, and the players outlive the scope that holds pointers to them.
    void cleanup()
    {
        setTransportObserver({});
        settle();
        window.reset();
        AppScope::setCurrent(nullptr);
        scope.reset();
        local.reset();
        localEngine = nullptr;
        rig.reset();
    }

    void takesTheFocusWhenFirstShown()
    {
        // No test code has set a focus yet, so this shows the wrapper taking it by itself. The key
        // sent below then works without a click into the window first.
        QCOMPARE(window->focusWidget(), keys);
        QCOMPARE(keys->child()->parentWidget(), keys);
        loadCloud(1000);
        const Before b = before();
        sendKey(window->focusWidget(), Qt::Key_Right, Qt::ControlModifier);
        settle();
        QCOMPARE(effects(b), QStringList{"cloud next"});
    }

    // Each binding yields two rows, one with the cloud track alone and one with a paused local
    // item as well. The expected lists state the rule: once a local item is loaded, it gets the
    // key and the cloud player shows no effect.
    void everyBindingActsOnThePlayerTheRulePicks_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("localItem"); // a paused local item besides the cloud track
        QTest::addColumn<qint64>("startMs");
        QTest::addColumn<QStringList>("expected");
        const int ctrl = Qt::ControlModifier;
        const int alt = Qt::AltModifier;
        const int shift = Qt::ShiftModifier;
        struct Binding {
            const char *name;
            int key;
            int modifiers;
            qint64 startMs;
            QStringList cloud; // with no local item (the cloud track plays)
            QStringList local; // with a paused local item besides the cloud track
        };
        // Seeks move by 10000 ms from startMs. Alt+Left at 3000 would land at -7000 and is
        // expected at 0, while at 25000 it gives 15000. Near the end the players differ: the cloud
        // seek is expected at the plain sum 185000, the local one at its length of 180000.
        const Binding bindings[] = {
            {"Space", Qt::Key_Space, 0, 1000, {"cloud pauses"}, {"local plays"}},
            // A local step plays the file it reaches.
            {"Ctrl+Right", Qt::Key_Right, ctrl, 1000, {"cloud next"}, {"local next", "local plays"}},
            {"Ctrl+Left", Qt::Key_Left, ctrl, 1000, {"cloud previous"}, {"local previous", "local plays"}},
            {"keypad Ctrl+Right", Qt::Key_Right, ctrl | Qt::KeypadModifier, 1000, {"cloud next"}, {"local next", "local plays"}},
            {"Alt+Right", Qt::Key_Right, alt, 3000, {"cloud seek 13000"}, {"local seek 13000"}},
            {"Alt+Left at 3 s", Qt::Key_Left, alt, 3000, {"cloud seek 0"}, {"local seek 0"}},
            {"Alt+Left at 25 s", Qt::Key_Left, alt, 25000, {"cloud seek 15000"}, {"local seek 15000"}},
            {"Ctrl+Shift+Right", Qt::Key_Right, ctrl | shift, 3000, {"cloud seek 13000"}, {"local seek 13000"}},
            {"Ctrl+Shift+Left", Qt::Key_Left, ctrl | shift, 20000, {"cloud seek 10000"}, {"local seek 10000"}},
            {"Alt+Right near the end", Qt::Key_Right, alt, 175000, {"cloud seek 185000"}, {"local seek 180000"}},
        };
        for (bool localItem : {false, true})
            for (const Binding &b : bindings)
                QTest::addRow("%s, %s", b.name, localItem ? "local" : "cloud")
                    << b.key << b.modifiers << localItem << b.startMs << (localItem ? b.local : b.cloud);
        // Only the listed modifiers, exactly.
        const QList<QPair<const char *, QPair<int, int>>> unbound{
            {"Right", {Qt::Key_Right, 0}},
            {"Shift+Right", {Qt::Key_Right, shift}},
            {"Ctrl+Alt+Right", {Qt::Key_Right, ctrl | alt}},
            {"Alt+Shift+Left", {Qt::Key_Left, alt | shift}},
            {"Meta+Right", {Qt::Key_Right, int(Qt::MetaModifier)}},
            {"Ctrl+Meta+Left", {Qt::Key_Left, ctrl | int(Qt::MetaModifier)}},
            {"Shift+Space", {Qt::Key_Space, shift}},
            {"Ctrl+Space", {Qt::Key_Space, ctrl}},
            {"Ctrl+Up", {Qt::Key_Up, ctrl}},
        };
        // These rows run with the cloud track alone, at 3000 ms, and expect an empty effect list.
        for (const auto &[name, press] : unbound)
            QTest::addRow("%s does nothing", name) << press.first << press.second << false << qint64(3000) << QStringList();
    }

    void everyBindingActsOnThePlayerTheRulePicks()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, localItem);
        QFETCH(qint64, startMs);
        QFETCH(QStringList, expected);
        loadCloud(startMs);
        if (localItem)
            loadLocal(startMs);
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        // A button is a hard case for Space, since it normally answers that key with a click; the
        // spy shows whether it got the chance.
        button->setFocus();
        const Before b = before();
        sendKey(button, key, Qt::KeyboardModifiers(modifiers));
        settle();
        QCOMPARE(effects(b), expected);
        // Rows with unbound keys are left out, because there the button may handle the key itself
        // and a click would be no mistake.
        if (!expected.isEmpty())
            QCOMPARE(clicked.size(), 0); // a bound Space plays or pauses; it does not press the button
    }

    // The focused control: Space types into an editable field and plays or
    // pauses anywhere else; the Ctrl+arrows win over a field's word moves.
    void theKeysComeBeforeTheFocusedControl_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("text"); // the search field's text afterwards
        const int ctrl = Qt::ControlModifier;
        // The cursor stands at 5, between "night" and "drive", so the typed space gives "night
        // drive". The unchanged "nightdrive" in the other rows means no space got in.
        QTest::newRow("Space in the search field") << "search" << int(Qt::Key_Space) << 0 << QStringList() << "night drive";
        QTest::newRow("Space in a read-only field") << "readonly" << int(Qt::Key_Space) << 0 << QStringList{"cloud pauses"} << "nightdrive";
        QTest::newRow("Space on a button") << "button" << int(Qt::Key_Space) << 0 << QStringList{"cloud pauses"} << "nightdrive";
        QTest::newRow("Space on a list") << "list" << int(Qt::Key_Space) << 0 << QStringList{"cloud pauses"} << "nightdrive";
        QTest::newRow("Ctrl+Right in the search field") << "search" << int(Qt::Key_Right) << ctrl << QStringList{"cloud next"} << "nightdrive";
        QTest::newRow("Alt+Left in the search field") << "search" << int(Qt::Key_Left) << int(Qt::AltModifier) << QStringList{"cloud seek 0"} << "nightdrive";
        QTest::newRow("Ctrl+Right on a list") << "list" << int(Qt::Key_Right) << ctrl << QStringList{"cloud next"} << "nightdrive";
        QTest::newRow("Space outside the wrapper") << "outside" << int(Qt::Key_Space) << 0 << QStringList() << "nightdrive";
        QTest::newRow("Ctrl+Right outside the wrapper") << "outside" << int(Qt::Key_Right) << ctrl << QStringList() << "nightdrive";
    }

    void theKeysComeBeforeTheFocusedControl()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QStringList, expected);
        QFETCH(QString, text);
        loadCloud(1000);
        // The cursor in the middle of "nightdrive": a space or a word move would show.
        search->setText(QStringLiteral("nightdrive"));
        search->setCursorPosition(5);
        outside->setText(QStringLiteral("nightdrive"));
        outside->setCursorPosition(5);
        // "search" and "readonly" name the same widget; the read-only flag set below is what tells
        // the two cases apart. Any name not listed falls through to the outside field.
        QWidget *target = focus == "search" ? static_cast<QWidget *>(search)
                          : focus == "readonly" ? static_cast<QWidget *>(search)
                          : focus == "button" ? static_cast<QWidget *>(button)
                          : focus == "list" ? static_cast<QWidget *>(list)
                                            : static_cast<QWidget *>(outside);
        search->setReadOnly(focus == "readonly");
        target->setFocus();
        // Remembered because a list has its own uses for keys; the row must be the same afterwards
        // if the shortcut took the key first.
        const int listRow = list->currentRow();
        const Before b = before();
        sendKey(target, key, Qt::KeyboardModifiers(modifiers));
        settle();
        QCOMPARE(effects(b), expected);
        QCOMPARE(search->text(), text);
        // Limited to rows with an effect, since a Space typed into the field rightly moves the
        // cursor from 5 to 6.
        if (focus == "search" && !expected.isEmpty())
            QCOMPARE(search->cursorPosition(), 5); // taken by the key, not a word move
        if (focus == "list")
            QCOMPARE(list->currentRow(), listRow);
        if (focus == "outside" && key == Qt::Key_Right)
            QVERIFY(outside->cursorPosition() != 5); // the field's own word move
    }

    void holdingCtrlRightSkipsRepeatedly()
    {
        // Five tracks from index 0 leave room for exactly four skips, so a lost press shows in the
        // final index.
        const TaskOutcome<void> out = rig->finish(rig->player->playQueue(QueueTracks::tracks({1, 2, 3, 4, 5}), QStringLiteral("Search")));
        QVERIFY(!out.error);
        QCOMPARE(rig->player->currentIndex(), 0);
        button->setFocus();
        sendKey(button, Qt::Key_Right, Qt::ControlModifier);
        settle();
        for (int i = 0; i < 3; ++i) {
            // Key repeat: presses without releases in between, as a held key sends them.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier, QString(), true);
            QApplication::sendEvent(button, &repeat);
            // Each skip runs to its end before the next repeat arrives, so the test covers
            // repeated presses, not presses that overlap.
            settle();
        }
        // One first press and three repeats: 0 to 1, then 2, 3 and 4. Were repeats ignored, the
        // index would stay at 1.
        QCOMPARE(rig->player->currentIndex(), 4);
    }

    void withoutAScopeTheKeysPassThrough()
    {
        // The wrapper is still around the field, but with no current scope the shortcut must leave
        // the key alone, so the field handles it.
        AppScope::setCurrent(nullptr);
        search->setText(QStringLiteral("nightdrive"));
        search->setCursorPosition(5);
        search->setFocus();
        sendKey(search, Qt::Key_Right, Qt::ControlModifier);
        // "nightdrive" is a single word of ten letters, so a word move from 5 ends at 10. No
        // settling is needed, because the field moves its cursor while the event is being
        // delivered.
        QCOMPARE(search->cursorPosition(), 10); // the field's own word move
        AppScope::setCurrent(scope.get());
    }

    // In the app shell the keys reach every place of the window: the sidebar,
    // the tab's screen and a page pushed over them; Space is answered once.
    void theShellsContentAndPushedPagesHaveTheKeys()
    {
        // What the shell and its first screen look up.
        WaveState wave(rig->api.get(), nullptr, nullptr, nullptr);
        LocalLibraryState library;
        EcoState eco(rig->player.get());
        // The scope is given plain pointers here. The three local states are declared outside the
        // inner block below, so they outlive the shell that looks them up.
        scope->provide<ApiClient>(rig->api.get());
        scope->provide<OfflineState>(rig->offline.get());
        scope->provide<WaveState>(&wave);
        scope->provide<LocalLibraryState>(&library);
        scope->provide<EcoState>(&eco);
        scope->provideLazy<LocaleState>([] { return new LocaleState(); });
        // The factories capture raw pointers from the rig, which stay valid because cleanup()
        // destroys the scope before the rig.
        scope->provideLazy<ThemeState>([api = rig->api.get()] { return new ThemeState(api); });
        scope->provideLazy<AuthState>([api = rig->api.get()] { return new AuthState(api); });
        scope->provideLazy<FavoriteState>([api = rig->api.get()] { return new FavoriteState(api); });
        scope->provideLazy<CoverPaletteState>([a = rig->api.get(), p = rig->player.get()] { return new CoverPaletteState(a, p); });
        scope->provideLazy<PlayHistoryState>([] { return new PlayHistoryState(); });

        routed.clear();
        // The observer captures this fixture and outlives the test function, so cleanup() removes
        // it before anything else is torn down.
        setTransportObserver([this](TransportTarget, TransportCommand c) { routed << c; });
        {
            // Lives in its own block so that the shell and its pages are destroyed before the
            // states declared above.
            QWidget shellWindow;
            auto *layout = new QVBoxLayout(&shellWindow);
            auto *shell = new AppShell(&shellWindow);
            layout->addWidget(shell);
            shellWindow.resize(1280, 800);
            shellWindow.show();
            QVERIFY(QTest::qWaitForWindowExposed(&shellWindow));
            QVERIFY(shell->shortcuts());
            QCOMPARE(shellWindow.focusWidget(), shell->shortcuts());
            loadCloud(3000);

            // A sidebar tile with the focus: Space toggles once, Ctrl+Left goes back.
            shell->tile(2)->setFocus();
            sendKey(shell->tile(2), Qt::Key_Space);
            sendKey(shell->tile(2), Qt::Key_Left, Qt::ControlModifier);
            settle();
            QCOMPARE(routed, (QList<TransportCommand>{TransportCommand::toggle, TransportCommand::previous}));
            QCOMPARE(shell->tab(), 0);

            // A field on a page pushed over the shell.
            shell->navigator()->setAnimationsEnabled(false);
            auto *page = new QWidget();
            auto *field = new QLineEdit(page);
            (void)shell->navigator()->push(page);
            field->setFocus();
            routed.clear();
            // The keys sent to the tile may have changed track or position, so the position is set
            // again to make the expected seek 3000 + 10000 = 13000.
            rig->engine->setPosition(3000);
            Before b = before();
            sendKey(field, Qt::Key_Space);
            sendKey(field, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
            settle();
            QCOMPARE(field->text(), QStringLiteral(" "));
            // The list stays empty for two reasons: Space was typed into the field, and a seek
            // reaches the engine without being reported to the observer. That is why the seek is
            // checked through effects().
            QCOMPARE(routed, QList<TransportCommand>());
            QCOMPARE(effects(b), QStringList{"cloud seek 13000"});
            // A fresh snapshot keeps the seek just checked out of the next result.
            b = before();
            sendKey(field, Qt::Key_Right, Qt::ControlModifier);
            settle();
            QCOMPARE(routed, QList<TransportCommand>{TransportCommand::next});
            QCOMPARE(effects(b), QStringList{"cloud next"});

            // The shell itself with the focus (outside the wrapper): the shell's Space.
            shell->setFocus();
            routed.clear();
            sendKey(shell, Qt::Key_Space);
            // Checked before settling, so the command must be routed while the key event is being
            // delivered. The settling afterwards lets the player finish before the shell window is
            // destroyed.
            QCOMPARE(routed, QList<TransportCommand>{TransportCommand::toggle});
            settle();
        }
    }
};

// Supplies main() with an application object and runs the private slots as tests, pairing each
// _data slot with its test by name. The moc include that follows is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(DesktopKeysTest)
#include "test_desktop_keys.moc"
