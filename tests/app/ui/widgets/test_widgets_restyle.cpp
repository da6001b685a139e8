/*
 * Checks that a page and a selection toolbar already on screen take on a new language and palette
 * without being rebuilt. Each test builds its widget in English with the bright palette, calls
 * switchTo(), then reads texts and colours again and compares object pointers to prove that the
 * same children are still there. The palette is shared by the whole process, so it is bound again
 * around each test, while the language lives in a LocaleState that the scope creates on first use.
 */
#include "platform/app_scope.h"
#include "state/locale_state.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/browse/home_screen.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/song_select.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

// Shared widgets re-label and re-colour themselves in place when the app
// announces a new language or palette; what they hold stays.
class WidgetsRestyleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<AppScope> scope;

    LocaleState *locale() const { return scope->read<LocaleState>(); }

    // What the app root does on a switch: bind, then announce.
    void switchTo(const QString &language, const QString &palette)
    {
        // Changing the language is a task, so it has to finish before widgets are told to read
        // their texts again.
        TaskRunner set(locale()->setCode(language));
        QVERIFY(set.wait());
        ClmColors::bind(palette);
        Restyle::announce();
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        // Written before the first locale() call, which is what creates the LocaleState.
        env->preferences().setString("clm_ui_lang", "en");
        scope = std::make_unique<AppScope>();
        scope->provideLazy<LocaleState>([] { return new LocaleState(); });
        AppScope::setCurrent(scope.get());
        ClmColors::bind("bright");
    }

    void cleanup()
    {
        AppScope::setCurrent(nullptr);
        scope.reset();
        env.reset();
        // The colours outlive the fixture, so the dark palette a test switched to is put back
        // here.
        ClmColors::bind("bright");
    }

    void tabPageRelabelsAndKeepsItsContent()
    {
        HomeScreen page;
        auto *field = new QLineEdit(&page);
        field->setText("typed");
        page.body()->addWidget(field);
        QCOMPARE(page.title(), "Home");
        QCOMPARE(page.palette().color(QPalette::Window), ClmColors::bg);

        switchTo("fr", "dark");
        QCOMPARE(page.title(), AppStrings("fr").t("nav.home"));
        QCOMPARE(page.subtitle(), AppStrings("fr").t("home.tagline"));
        // The same expression as before the switch, but ClmColors::bg now holds the dark value, so
        // a page that kept its old palette would fail.
        QCOMPARE(page.palette().color(QPalette::Window), ClmColors::bg);
        QCOMPARE(page.palette().color(QPalette::WindowText), ClmColors::fg);
        QCOMPARE(page.findChild<PlainLabel *>("pageSubtitle")->palette().color(QPalette::WindowText), ClmColors::muted);
        QCOMPARE(field->text(), "typed");
        // Comparing pointers shows that the page kept the very same field and did not build a
        // fresh one with the text copied over.
        QCOMPARE(page.findChild<QLineEdit *>(), field);
    }

    void selectionToolbarRelabelsItsButtons()
    {
        int played = 0;
        SongSelectToolbar::Actions actions;
        actions.play = [&played]() { ++played; };
        // Three songs selected out of twelve, hence "Play 3" on the button and "3 / 12" in the
        // count.
        SongSelectToolbar bar(locale()->s(), 3, 12, actions);
        auto *play = bar.findChild<ClmButton *>("selectionPlay");
        QVERIFY(play);
        QCOMPARE(play->text(), "Play 3");
        QCOMPARE(play->color(), ClmColors::accent);

        switchTo("fr", "dark");
        QCOMPARE(bar.findChild<ClmButton *>("selectionPlay"), play);
        QCOMPARE(play->text(), AppStrings("fr").t("discover.play_n") + " 3");
        QCOMPARE(play->color(), ClmColors::accent);
        QCOMPARE(bar.findChild<ClmButton *>("selectionAddToQueue")->text(), AppStrings("fr").t("local.add_to_queue"));
        QCOMPARE(bar.findChild<ClmButton *>("selectionClear")->color(), ClmColors::fg);
        QCOMPARE(bar.findChild<PlainLabel *>("selectionCount")->palette().color(QPalette::WindowText), ClmColors::accent);
        QCOMPARE(bar.countText(), "3 / 12");
        // The play action given to the constructor must survive the re-labelling and run once per
        // click.
        play->click();
        QCOMPARE(played, 1);
    }
};

QTEST_MAIN(WidgetsRestyleTest)
#include "test_widgets_restyle.moc"
