/*
 * Checks the app's text tables through AppStrings: which keys a language has, whether its texts
 * are usable, how a lookup falls back, and how a language code is reduced to a supported one. The
 * English key set is the reference, and the list at the top names the keys that Japanese, Korean,
 * Spanish and French lack. The expected counts are literals, so adding or removing a key means
 * changing the tables and these numbers together. The cases share no state and can run in any
 * order.
 */
#include "l10n/app_strings.h"

#include <QSet>
#include <QtTest>

namespace {
// The keys that only English and Chinese have; the other four languages
// show them in English.
const QStringList kOnlyEnglishAndChinese{
        "discover.search_title", "community.need_login", "community.empty", "community.sort_hot",
        "community.sort_top", "community.sort_featured", "community.sort_recent", "focus.title", "focus.start",
        "focus.pause", "focus.reset", "focus.foc", "focus.brk", "focus.focusMin", "focus.breakMin", "artists.title",
        "artists.search_hint", "artists.artists", "artists.songs", "artists.albums", "artists.tracks",
        "artists.open_catalog", "artists.play_all", "artists.play_era", "artists.by_era", "artists.all_years",
        "artists.empty", "auth.email", "auth.full_name", "auth.confirm_password", "auth.country",
        "auth.search_country", "auth.genres", "auth.terms", "auth.have_account", "auth.need_account",
        "auth.passwords_mismatch", "auth.pick_country", "auth.accept_terms", "auth.login_id", "auth.password_short",
        "auth.email_invalid", "auth.name_required", "auth.show_password", "auth.hide_password", "auth.forgot_hint",
        "auth.forgot_hint_phone", "auth.reset_sent_phone", "auth.enter_password", "auth.change_password",
        "auth.change_password_hint", "auth.change_password_ok", "auth.current_password", "auth.confirm_new_password",
        "auth.phone", "auth.sms_code", "auth.send_sms", "auth.use_phone", "auth.use_email", "auth.phone_invalid",
        "auth.sms_required", "auth.username_hint", "auth.pwd_weak", "auth.pwd_fair", "auth.pwd_ok", "auth.pwd_good",
        "auth.pwd_strong", "share.instagram", "share.instagram.toast", "comment.at_time", "library.new_playlist",
        "library.rename", "library.delete_playlist", "library.add_to_playlist", "library.unfavorite",
        "library.playlist_name", "library.created", "library.deleted", "library.added_n"
};
} // namespace

class LocaleTablesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyLanguageHasItsKeys()
    {
        // Keys are compared as sets, so the order in which a table lists them does not matter. The
        // count is taken on the list itself, before duplicates collapse.
        const QStringList en = AppStrings::keys("en");
        QCOMPARE(en.size(), 630);
        const QSet<QString> all(en.begin(), en.end());
        const QStringList zh = AppStrings::keys("zh");
        QCOMPARE(QSet<QString>(zh.begin(), zh.end()), all);

        QCOMPARE(kOnlyEnglishAndChinese.size(), 79);
        const QSet<QString> missing(kOnlyEnglishAndChinese.begin(), kOnlyEnglishAndChinese.end());
        // Subtracting a key that English does not have changes nothing, so a misspelt extra entry
        // in the list would pass the comparison below. This subset check catches it.
        QVERIFY(all.contains(missing));
        for (const QString lang : {"ja", "ko", "es", "fr"}) {
            const QStringList own = AppStrings::keys(lang);
            // Equality works both ways: a lost translation fails, and so does a new one for a
            // listed key. With 630 distinct English keys and 79 missing ones, each of the four
            // must have 551.
            QCOMPARE(QSet<QString>(own.begin(), own.end()), all - missing);
            // A missing key shows in English.
            for (const QString &key : kOnlyEnglishAndChinese)
                QCOMPARE(AppStrings(lang).t(key), AppStrings("en").t(key));
        }
    }

    void textsAreNonEmptyAndKeepTheirPlaceholder()
    {
        QStringList withPlaceholder;
        for (const QString &key : AppStrings::keys("en")) {
            if (AppStrings("en").t(key).contains("{n}"))
                withPlaceholder << key;
        }
        // The expected list is alphabetical and lists compare position by position, so the order
        // of the table has to be removed first.
        withPlaceholder.sort();
        QCOMPARE(withPlaceholder, (QStringList{"comment.reply_to", "dl.done", "dl.downloads", "dl.plays", "dl.started",
                                               "social.days", "social.hours", "social.mins"}));
        for (const QString &lang : AppStrings::supportedLanguages()) {
            const AppStrings s(lang);
            for (const QString &key : AppStrings::keys(lang)) {
                const QString text = s.t(key);
                // Trimming makes a text of blanks count as empty. The message carries the language
                // and key, because the loop would otherwise not show which text failed.
                QVERIFY2(!text.trimmed().isEmpty(), qPrintable(lang + " " + key));
                QVERIFY2(text.count("{n}") == AppStrings("en").t(key).count("{n}"), qPrintable(lang + " " + key + ": " + text));
            }
        }
        QCOMPARE(AppStrings("zh").t("dl.started"), QString::fromUtf8("正在下载 {n} 首歌曲…"));
    }

    void lookupFallsBackToEnglishThenTheKey()
    {
        // Four steps of the lookup: a key Japanese lacks gives the English text, a key French has
        // gives its own, a key found nowhere comes back as itself, and an unknown language reads
        // the English table.
        QCOMPARE(AppStrings("ja").t("auth.email"), "Email");
        QCOMPARE(AppStrings("fr").t("nav.home"), QString::fromUtf8("Accueil"));
        QCOMPARE(AppStrings("fr").t("no.such_key"), "no.such_key");
        QCOMPARE(AppStrings("xx").t("common.ok"), "OK");
        // The texts the app names in English.
        const AppStrings en("en");
        QCOMPARE(en.t("nav.tonemill"), "Tonemill Studio");
        QCOMPARE(en.uiLanguageHelp(), QString::fromUtf8("Menus and app screens. Lyrics “AI auto” follows this language."));
        QCOMPARE(en.continueLabel(), "Continue");
        QCOMPARE(en.featured(), "FEATURED");
        QCOMPARE(AppStrings("zh").signIn(), QString::fromUtf8("登录"));
    }

    void normalize_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        // Script, region and encoding are dropped after either separator, and case is ignored.
        // Empty, unsupported and "C" codes end at English.
        QTest::newRow("empty") << "" << "en";
        QTest::newRow("zh-Hant-TW") << "zh-Hant-TW" << "zh";
        QTest::newRow("zh_CN.UTF-8") << "zh_CN.UTF-8" << "zh";
        QTest::newRow("EN") << "EN" << "en";
        QTest::newRow("pt_BR") << "pt_BR" << "en";
        QTest::newRow("C") << "C" << "en";
        QTest::newRow("KO") << "KO" << "ko";
        QTest::newRow("es-419") << "es-419" << "es";
    }

    void normalize()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        QCOMPARE(AppStrings::normalize(code), expected);
    }
};

// The test class is defined in a source file, so its generated moc code is included after it.
QTEST_GUILESS_MAIN(LocaleTablesTest)
#include "test_locale_tables.moc"
