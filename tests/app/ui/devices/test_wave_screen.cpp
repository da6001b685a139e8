// The wave page over a scripted hand-over: what it shows with and without an
// offer, the switch, a claim while it runs and after it succeeds or fails,
// the nearby border, plain offer texts, the keyboard, and the shell's button.
#include "../player_ui_fixture.h"
#include "platform/completer.h"
#include "platform/fire_and_forget.h"
#include "state/wave_state.h"
#include "ui/devices/wave_screen.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/shell/continue_here_button.h"

#include <QAbstractButton>
#include <QLabel>
#include <QtTest>

namespace {
// A hand-over whose fields the test sets and whose claim waits for the test.
class ScriptedWave : public WaveState {
public:
    // The three null collaborators are never used by the overrides below, which work on the
    // inherited fields alone. The fixed device id gives the device line a text the tests can
    // compare exactly.
    explicit ScriptedWave(ApiClient *api) : WaveState(api, nullptr, nullptr, nullptr) { m_deviceId = QStringLiteral("dv-1-2"); }

    // Writes the incoming offer straight into the inherited field and notifies, so an open page
    // reacts as it would to a real change of state. The offer id and track title are fixed; tests
    // vary only the device name and the nearby flag.
    void offer(const QString &device, bool nearby)
    {
        m_incoming = WaveOfferCard{QStringLiteral("offer-1"), device, QStringLiteral("Night Drive"), nearby};
        notifyListeners();
    }
    void setBeacon(std::optional<QString> beacon)
    {
        m_beacon = std::move(beacon);
        notifyListeners();
    }
    void setStatus(std::optional<QString> status)
    {
        m_status = std::move(status);
        notifyListeners();
    }

    // Every request is recorded, refused or not. A refusal leaves m_waving as it was and sets only
    // a status, yet listeners are still notified, so that a switch which flipped itself on the
    // click is brought back to the state's value.
    QCoro::Task<> setWaving(bool on) override
    {
        switches.append(on);
        if (refuse)
            m_status = QStringLiteral("Sign in to Wave");
        else
            m_waving = on;
        notifyListeners();
        co_return;
    }

    // Publishes the busy state, waits for the test, then publishes the result. Success removes the
    // offer; failure keeps it so the claim can be tried again.
    QCoro::Task<> continueHere() override
    {
        ++claims;
        m_busy = true;
        m_status = QStringLiteral("Transferring…");
        notifyListeners();
        // The coroutine is suspended here until the test completes the gate. The busy flag and
        // status have already been announced, which lets a test inspect the page in the middle of
        // a claim.
        const bool ok = co_await gate.future();
        if (ok) {
            m_incoming.reset();
            m_status = QStringLiteral("Wave Transfer complete");
        } else {
            m_status = QStringLiteral("Claim failed: No session");
        }
        // Cleared before the notification, so listeners see the outcome and the idle state
        // together.
        m_busy = false;
        notifyListeners();
    }

    QList<bool> switches;
    bool refuse = false;
    int claims = 0;
    Completer<bool> gate;
};
} // namespace

class WaveScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    std::unique_ptr<ScriptedWave> wave;
    // Guarded because the page may be deleted once the navigator pops it; the pointer then reads
    // as null instead of dangling.
    QPointer<WaveScreen> screen;

    // The push is started without being awaited, since a test slot is no coroutine. settle() then
    // lets it run before the page is checked and searched for parts.
    void openPage()
    {
        screen = new WaveScreen();
        fireAndForget(f.nav->push(screen));
        f.settle();
        QVERIFY(screen->isVisible());
    }
    // Looks a child up by object name and type, with labels as the default. The result is null
    // when either does not match, so renaming an object in the page breaks these tests.
    template<typename T = QLabel>
    T *part(const char *name) const
    {
        return screen->findChild<T *>(QLatin1String(name));
    }
    QWidget *offerCard() const { return part<QWidget>("waveOfferCard"); }
    QAbstractButton *claimButton() const { return part<QAbstractButton>("waveClaim"); }

private Q_SLOTS:
    // The fixture comes first because it supplies the api and the scope. The state must be in the
    // scope before openPage() builds a page.
    void init()
    {
        f.setUp();
        wave = std::make_unique<ScriptedWave>(f.api.get());
        f.scope->provide<WaveState>(wave.get());
    }

    // The navigator goes first, so that its pages are gone while the state they listen to still
    // exists. The state goes last because the scope was given only a raw pointer to it.
    void cleanup()
    {
        f.nav.reset();
        f.settle();
        f.tearDown();
        wave.reset();
    }

    void withoutOfferShowsIntroSwitchAndDeviceId()
    {
        openPage();
        QCOMPARE(part("waveIntro")->text(),
                 QStringLiteral("Listening on another screen? Start Wave on the source, bring this device close (same "
                                "Wi\u2011Fi mesh / NFC beacon), then tap Continue Here to transfer timeline, queue, and "
                                "lyrics."));
        QVERIFY(part<QWidget>("waveSwitchCard")->isVisible());
        QVERIFY(!offerCard()->isVisible());
        QVERIFY(!part("waveStatus")->isVisible());
        QCOMPARE(part("waveDeviceId")->text(), QStringLiteral("Device id: dv-1-2"));
        QCOMPARE(part("waveSwitchLine")->text(), QStringLiteral("Publishes your exact playback spot"));

        // A status alone shows the status line but must not bring up the offer card: the two are
        // independent.
        wave->setStatus(QStringLiteral("Play a track first"));
        QVERIFY(part("waveStatus")->isVisible());
        QCOMPARE(part("waveStatus")->text(), QStringLiteral("Play a track first"));
        QVERIFY(!offerCard()->isVisible());
    }

    void switchAsksTheStateAndShowsWhatItSays()
    {
        openPage();
        auto *toggle = part<QAbstractButton>("waveSwitch");
        QTest::mouseClick(toggle, Qt::LeftButton);
        f.settle();
        QCOMPARE(wave->switches, QList<bool>{true});
        QVERIFY(toggle->isChecked());

        wave->setBeacon(QStringLiteral("a1b2c3"));
        QCOMPARE(part("waveSwitchLine")->text(), QStringLiteral("Beacon a1b2c3"));

        // Keyboard: Space and Enter on the focused switch.
        toggle->setFocus();
        // The switch is on at this point, so the key asks for the opposite and the recorded list
        // grows from {true} to {true, false}.
        QTest::keyClick(toggle, Qt::Key_Return);
        f.settle();
        QCOMPARE(wave->switches, (QList<bool>{true, false}));
        QVERIFY(!toggle->isChecked());
    }

    // The request still reaches the state, but the switch has to end on what the state says and
    // not on what was clicked.
    void switchStaysOffWhenTheStateRefuses()
    {
        openPage();
        auto *toggle = part<QAbstractButton>("waveSwitch");
        wave->refuse = true;
        toggle->click();
        f.settle();
        QCOMPARE(wave->switches, QList<bool>{true});
        QVERIFY(!toggle->isChecked());
        QCOMPARE(part("waveStatus")->text(), QStringLiteral("Sign in to Wave"));
    }

    // One row for each way the gate can complete. The last column tells whether the offer card
    // survives the claim.
    void claimRunsThenCardGoes_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("cardStays");
        QTest::newRow("complete") << true << QStringLiteral("Wave Transfer complete") << false;
        QTest::newRow("failed") << false << QStringLiteral("Claim failed: No session") << true;
    }
    void claimRunsThenCardGoes()
    {
        QFETCH(bool, succeeds);
        QFETCH(QString, status);
        QFETCH(bool, cardStays);
        openPage();
        wave->offer(QStringLiteral("Desk"), false);
        QVERIFY(offerCard()->isVisible());
        QCOMPARE(part("waveOfferLine")->text(), QStringLiteral("Desk · Night Drive"));
        QCOMPARE(claimButton()->text(), QStringLiteral("Continue Here"));
        QVERIFY(claimButton()->isEnabled());

        // Enter on the focused button claims.
        claimButton()->setFocus();
        QTest::keyClick(claimButton(), Qt::Key_Return);
        f.settle();
        QCOMPARE(wave->claims, 1);
        QCOMPARE(claimButton()->text(), QStringLiteral("Transferring…"));
        QVERIFY(!claimButton()->isEnabled());
        QCOMPARE(part("waveStatus")->text(), QStringLiteral("Transferring…"));
        // click() does nothing on a disabled button, so the count stays at 1 and no second claim
        // can start while the first is waiting.
        claimButton()->click();
        f.settle();
        QCOMPARE(wave->claims, 1);

        wave->gate.complete(succeeds);
        f.settle();
        QCOMPARE(offerCard()->isVisible(), cardStays);
        QCOMPARE(part("waveStatus")->text(), status);
        if (cardStays) {
            QCOMPARE(claimButton()->text(), QStringLiteral("Continue Here"));
            QVERIFY(claimButton()->isEnabled());
        }
    }

    void nearbyOfferHasItsOwnBorder()
    {
        openPage();
        wave->offer(QStringLiteral("Desk"), false);
        // Kept as a QVariant so it can be compared directly with the card's property after the
        // offer stops being nearby.
        const QVariant plain = QVariant::fromValue(WaveScreen::offerBorder(false));
        QCOMPARE(part("waveOfferLine")->text(), QStringLiteral("Desk · Night Drive"));
        wave->offer(QStringLiteral("Desk"), true);
        QCOMPARE(part("waveOfferLine")->text(), QStringLiteral("Desk · Night Drive · nearby"));
        QVERIFY(WaveScreen::offerBorder(true) != WaveScreen::offerBorder(false));
        QVERIFY(WaveScreen::offerBorder(true).green() > WaveScreen::offerBorder(true).red());
        QCOMPARE(offerCard()->property("border").value<QColor>(), WaveScreen::offerBorder(true));
        wave->offer(QStringLiteral("Desk"), false);
        QCOMPARE(offerCard()->property("border"), plain);
    }

    void offerTextsArePlain()
    {
        openPage();
        wave->offer(QStringLiteral("<b>Desk</b> &amp;"), true);
        // text() returns the raw string in any format, so the format check is what proves the tags
        // are not interpreted. Left to detect the format itself, a QLabel could take this device
        // name for rich text.
        QLabel *line = part("waveOfferLine");
        QCOMPARE(line->textFormat(), Qt::PlainText);
        QCOMPARE(line->text(), QStringLiteral("<b>Desk</b> &amp; · Night Drive · nearby"));
    }

    void recoloursInPlace()
    {
        openPage();
        wave->offer(QStringLiteral("Desk"), true);
        wave->setStatus(QStringLiteral("Wave on"));
        // The pointer is kept to show that a palette change recolours the existing label and does
        // not rebuild it.
        QLabel *status = part("waveStatus");
        for (const QString &palette : {QStringLiteral("dark"), QStringLiteral("bright")}) {
            // bind() changes the shared colours and announce() tells the open widgets to take them
            // up, so the order matters.
            ClmColors::bind(palette);
            Restyle::announce();
            f.settle();
            QCOMPARE(part("waveStatus"), status);
            QCOMPARE(status->palette().color(QPalette::WindowText), ClmColors::onSurfaces(ClmColors::accent));
            QCOMPARE(part("waveIntro")->palette().color(QPalette::WindowText), ClmColors::mutedInk());
            QCOMPARE(offerCard()->property("border").value<QColor>(), WaveScreen::offerBorder(true));
        }
    }

    void escapePopsThePage()
    {
        openPage();
        screen->setFocus();
        QTest::keyClick(screen, Qt::Key_Escape);
        // Waits a little longer than the page transition. After that the page may be either
        // deleted or merely hidden, and both count as popped.
        f.settle(Navigator::kTransitionMs + 50);
        QVERIFY(!screen || !screen->isVisible());
    }

    void shellButtonLabel()
    {
        ContinueHereButton button;
        QCOMPARE(button.text(), QStringLiteral("Continue Here"));
        button.setNearby(true);
        QCOMPARE(button.text(), QStringLiteral("Continue Here · nearby"));
        button.setNearby(false);
        QCOMPARE(button.text(), QStringLiteral("Continue Here"));
    }
};

QTEST_MAIN(WaveScreenTest)
#include "test_wave_screen.moc"
