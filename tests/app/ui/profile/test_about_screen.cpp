/*
 * Checks the About page as shown by a navigator: its copied links, its way back, its texts in
 * another language, and its footer and scrolling. init() builds the preferences, API client and
 * scope that the page reads, and push() then opens the page over a home page. The push task stays
 * in a member, so a test can see it finish when the page is popped. cleanup() takes the widgets
 * down before the state they use.
 */
#include "domain/api/api_client.h"
#include "manual_scheduler.h"
#include "platform/app_scope.h"
#include "state/locale_state.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/modal_overlay.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/profile/about_features_screen.h"
#include "ui/widgets/busy_button.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

class AboutScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<Navigator> navigator;
    // The navigator is given this widget, so the pointer is guarded and turns null once the widget
    // is deleted.
    QPointer<QWidget> home;

    // The About page pushed over a home page, at the window size of the shots.
    AboutFeaturesScreen *push()
    {
        navigator = std::make_unique<Navigator>();
        navigator->setAnimationsEnabled(false);
        home = new QWidget();
        navigator->setHome(home);
        navigator->resize(900, 600);
        navigator->show();
        auto *page = new AboutFeaturesScreen();
        fireAndForgetPush(page);
        // Animations are off, so the page must be on top at once. Null tells the test that it is
        // not.
        return navigator->currentPage() == page ? page : nullptr;
    }

    void fireAndForgetPush(QWidget *page)
    {
        // The push completes when the page is popped; nobody awaits it here.
        pushing = std::make_unique<TaskRunner<QVariant>>(navigator->push(page));
    }
    // Finishes when the page is popped, which is how listenPopsThePage() sees the page go.
    std::unique_ptr<TaskRunner<QVariant>> pushing;

    QString snack()
    {
        SnackBarHost *host = SnackBarHost::of(navigator.get());
        return host && host->isShowing() ? host->currentText() : QString();
    }

    // Storing the code is one step and announcing the restyle is the next, so the page is asked to
    // refresh after the new language is in place. Returns false, without announcing, when the
    // change does not finish.
    bool switchLanguage(const QString &code)
    {
        TaskRunner<void> set(scope->read<LocaleState>()->setCode(code));
        if (!set.wait())
            return false;
        Restyle::announce();
        return true;
    }

private Q_SLOTS:
    void initTestCase() { ModalOverlay::setAnimationsEnabled(false); }

    void init()
    {
        env = std::make_unique<TestEnvironment>();
        env->preferences().setString("clm_ui_lang", "en");
        clock = std::make_unique<ManualScheduler>();
        // The base has a path of its own, so a link that dropped "/base" would fail the
        // comparison.
        api = std::make_unique<ApiClient>("http://10.1.2.3:8080/base");
        scope = std::make_unique<AppScope>();
        scope->provide<ApiClient>(api.get());
        // Created on the first read, which happens below once the preferences and the current
        // scope are set.
        scope->provideLazy<LocaleState>([] { return new LocaleState(); });
        AppScope::setCurrent(scope.get());
        TaskRunner<void> set(scope->read<LocaleState>()->setCode("en"));
        QVERIFY(set.wait());
        // Empties the clipboard so that a link left by an earlier row cannot satisfy the check.
        Clipboard::setText(QString());
    }

    // The navigator goes first, while the state its pages read still exists. The current scope is
    // cleared before it is destroyed, and the API client outlives the scope that holds a plain
    // pointer to it.
    void cleanup()
    {
        navigator.reset();
        pushing.reset();
        AppScope::setCurrent(nullptr);
        scope.reset();
        api.reset();
        clock.reset();
        env.reset();
    }

    // Each link button puts exactly the base URL and its path on the
    // clipboard, and the snack bar repeats the link.
    void copiesTheLinks_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("link");
        QTest::newRow("download") << "aboutDownload" << "http://10.1.2.3:8080/base/download";
        QTest::newRow("features") << "aboutWeb" << "http://10.1.2.3:8080/base/features";
    }
    void copiesTheLinks()
    {
        QFETCH(QString, button);
        QFETCH(QString, link);
        QCOMPARE(api->base(), "http://10.1.2.3:8080/base");
        AboutFeaturesScreen *page = push();
        QVERIFY(page);
        // The button is looked up by its object name, which comes from the data row.
        page->findChild<BusyButton *>(button)->click();
        QCOMPARE(Clipboard::text(), link);
        QCOMPARE(snack(), AppStrings().t("about.link_copied") + ": " + link);
        QCOMPARE(navigator->currentPage(), page);
    }

    void listenPopsThePage()
    {
        AboutFeaturesScreen *page = push();
        QVERIFY(page);
        // The page may be deleted once it is popped, so it is watched through a QPointer instead
        // of the raw pointer.
        QPointer<AboutFeaturesScreen> guard(page);
        page->listenButton()->click();
        QTRY_VERIFY(pushing->finished());
        QVERIFY(!Navigator::stillShown(guard));
        QCOMPARE(navigator->currentPage(), home.data());
        QVERIFY(snack().isEmpty());
    }

    // Every text follows the language in place; the product name and the
    // operator's lines stay.
    void relabelsOnALanguageSwitch()
    {
        AboutFeaturesScreen *page = push();
        QVERIFY(page);
        const QStringList before = page->texts();
        QCOMPARE(before.at(0), AppStrings("en").t("about.title"));
        QCOMPARE(before.at(1), "Calimora Music");
        // None of the page's texts may be empty; a null QString compares equal to an empty one.
        QCOMPARE(before.count(QString()), 0);
        QVERIFY(switchLanguage("fr"));
        const QStringList after = page->texts();
        QCOMPARE(after.size(), before.size());
        const int footer = int(page->footerTexts().size());
        for (int i = 0; i < after.size(); ++i) {
            // Index 1 and the last `footer` entries must stay the same, and the others must
            // differ. With 10 texts and 2 footer lines, 1, 8 and 9 are fixed. The comparison works
            // both ways, so a text left untranslated fails as well.
            const bool fixed = i == 1 || i >= after.size() - footer;
            QVERIFY2(fixed == (after.at(i) == before.at(i)), qPrintable(QString("text %1: %2").arg(i).arg(after.at(i))));
        }
        QCOMPARE(after.at(0), AppStrings("fr").t("about.title"));
        QCOMPARE(page->listenButton()->text(), AppStrings("fr").t("about.cta.listen"));
        // A snack bar after the switch speaks the new language.
        page->downloadButton()->click();
        QCOMPARE(snack(), AppStrings("fr").t("about.link_copied") + ": http://10.1.2.3:8080/base/download");
    }

    // The footer shows the operator's configured lines, empty ones left out;
    // the page scrolls at 900x600.
    void footerAndScrolling()
    {
        // A line of spaces counts as empty and is dropped too.
        QCOMPARE(AboutFeaturesScreen::shownLines({"Operator", "", "  ", "Filing 2"}), QStringList({"Operator", "Filing 2"}));
        AboutFeaturesScreen *page = push();
        QVERIFY(page);
        QVERIFY(!AboutFeaturesScreen::footerLines().isEmpty());
        QCOMPARE(page->footerTexts(), AboutFeaturesScreen::footerLines());
        auto *scroll = page->findChild<QScrollArea *>();
        QVERIFY(scroll);
        // A maximum above 0 means the content is taller than the viewport. It is polled because
        // the layout may settle in a later turn of the event loop.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    }
};

// Provides main(); the moc include must follow the class, which lives in this source file.
QTEST_MAIN(AboutScreenTest)
#include "test_about_screen.moc"
