// The media tools page is reached from the Profile tab.
#include "../player_ui_fixture.h"
#include "domain/media/media_tools.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "ui/local/media_tools_screen.h"
#include "ui/profile/profile_screen.h"
#include "ui/widgets/busy_button.h"

#include <QtTest>

class MediaToolsEntryTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // Built on the fixture's API client through a raw pointer, so it is made after f.setUp() and
    // dropped before f.tearDown().
    std::unique_ptr<AuthState> auth;

private Q_SLOTS:
    void init()
    {
        f.setUp();
        auth = std::make_unique<AuthState>(f.api.get());
        f.scope->provide<AuthState>(auth.get());
        // No ffmpeg is looked for on this machine.
        MediaTools::instance().forgetFfmpeg();
        MediaTools::instance().setFfmpegCandidates({});
        // Answers at once with a default result, which stands for a program that did not start, so
        // the PATH lookup finds nothing.
        MediaTools::instance().setProcessRunner([](QString, QStringList) -> QCoro::Task<MediaTools::ProcessResult> {
            return []() -> QCoro::Task<MediaTools::ProcessResult> { co_return MediaTools::ProcessResult(); }();
        });
    }

    void cleanup()
    {
        // The pages go before the auth state that the scope offers them.
        f.nav.reset();
        f.settle();
        // An empty function brings back the real process runner for later users of the shared
        // instance.
        MediaTools::instance().setProcessRunner({});
        MediaTools::instance().forgetFfmpeg();
        auth.reset();
        f.tearDown();
    }

    void theProfileTabOpensTheMediaTools()
    {
        auto *profile = new ProfileScreen();
        // Not awaited: the test has to go on while the page is open.
        fireAndForget(f.nav->push(profile));
        f.settle();
        auto *entry = profile->findChild<BusyButton *>(QStringLiteral("mediaToolsEntry"));
        QVERIFY(entry && entry->isVisible());
        QCOMPARE(entry->text(), QStringLiteral("Media Tools"));
        entry->click();
        f.settle();
        auto *page = qobject_cast<MediaToolsScreen *>(f.nav->currentPage());
        QVERIFY(page);
        // The probe for engines runs asynchronously after the page is shown.
        QTRY_VERIFY(page->hasProbed());
        QCOMPARE(page->cards().size(), 5);
        QVERIFY(f.nav->pop());
        f.settle();
        // Popping leads back to the very same profile page.
        QCOMPARE(f.nav->currentPage(), profile);
    }
};

QTEST_MAIN(MediaToolsEntryTest)
#include "test_media_tools_entry.moc"
