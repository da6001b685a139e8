/*
 * Gives screens one named method per text, so that the dotted keys are spelled here and not in
 * each screen. The usual path is to pass a language tag through normalize(), construct an object
 * with the result and call the named methods. Each of them is a fresh lookup through t(), and the
 * object itself holds nothing but the language code. The compiler does not check the keys against
 * the tables: a misspelt one shows up as the key itself on the screen.
 */
#pragma once
#include <QString>
#include <QStringList>

// The app's user-visible texts in one UI language. Cheap to make: screens
// build one from the locale state on every build. Texts come from one string
// table per language (resources under :/l10n); a key missing in the language
// falls back to English and then to the key itself. Texts holding "{n}" are
// filled in by the caller.
class AppStrings {
public:
    // The code is stored as given, not normalized. With "fr-CA" the own table would be empty and
    // the texts would come out in English, so pass such tags through normalize() first, which
    // makes it "fr".
    explicit AppStrings(QString lang = QStringLiteral("en")) : m_lang(std::move(lang)) {}

    // The code exactly as it was passed in, even when it is unsupported. The reference points into
    // this object, so copy the string if the AppStrings is a temporary.
    const QString &lang() const { return m_lang; }

    // The text of a dotted key; never empty for a known key, the key itself
    // for an unknown one.
    QString t(const QString &key) const;

    // Any language tag ("zh-Hant-TW", "zh_CN.UTF-8", "EN", "C") to one of the
    // supported codes; English for anything else.
    static QString normalize(const QString &code);
    // en, zh, ja, ko, es, fr, in that order.
    static const QStringList &supportedLanguages();
    // The language's own name ("Français"), for pickers.
    static QString languageName(const QString &code);
    // Whether the language's own table holds the key (no fallback).
    static bool hasOwnText(const QString &lang, const QString &key);
    // Every key of the language's own table.
    static QStringList keys(const QString &lang);

    // This method and those below return what t() finds for their literal key. If a key is renamed
    // in the tables it must be renamed here too, or "auth.signin" itself would be shown instead of
    // the text.
    QString signIn() const { return t(QStringLiteral("auth.signin")); }
    // Methods for keys of the "common" group leave the group out of their names: common.all is
    // read by all(), common.listen_now by listenNow().
    QString all() const { return t(QStringLiteral("common.all")); }
    QString cancel() const { return t(QStringLiteral("common.cancel")); }
    QString connectApi() const { return t(QStringLiteral("common.connect_api")); }
    // `continue` is a reserved word in C++, so this method cannot be named after its key as its
    // neighbours are.
    QString continueLabel() const { return t(QStringLiteral("common.continue")); }
    QString favorite() const { return t(QStringLiteral("common.favorite")); }
    QString featured() const { return t(QStringLiteral("common.featured")); }
    QString listenNow() const { return t(QStringLiteral("common.listen_now")); }
    QString offline() const { return t(QStringLiteral("common.offline")); }
    QString pause() const { return t(QStringLiteral("common.pause")); }
    QString play() const { return t(QStringLiteral("common.play")); }
    QString previous() const { return t(QStringLiteral("common.previous")); }
    QString refresh() const { return t(QStringLiteral("common.refresh")); }
    QString retry() const { return t(QStringLiteral("common.retry")); }
    // Not the text of updaterSkip(), which has its own key in the "updater" group.
    QString skip() const { return t(QStringLiteral("common.skip")); }
    QString spotlight() const { return t(QStringLiteral("common.spotlight")); }
    QString stations() const { return t(QStringLiteral("common.stations")); }
    // From here on, method names mostly begin with the key's group: discover.albums is read by
    // discoverAlbums(). The few that do not are noted where they stand.
    QString discoverAlbums() const { return t(QStringLiteral("discover.albums")); }
    QString discoverFreshTracks() const { return t(QStringLiteral("discover.fresh_tracks")); }
    QString discoverMoods() const { return t(QStringLiteral("discover.moods")); }
    QString discoverResults() const { return t(QStringLiteral("discover.results")); }
    QString discoverSearchPh() const { return t(QStringLiteral("discover.search_ph")); }
    QString discoverSubtitle() const { return t(QStringLiteral("discover.subtitle")); }
    QString discoverTitle() const { return t(QStringLiteral("discover.title")); }
    // The group "fab" is missing from the method name, so search the tables for "fab.data_saver"
    // and not for a "common" key.
    QString dataSaver() const { return t(QStringLiteral("fab.data_saver")); }
    QString homeChannels() const { return t(QStringLiteral("home.channels")); }
    // A key of its own, independent of common.continue: changing one text leaves the other as it
    // was.
    QString homeContinueListening() const { return t(QStringLiteral("home.continue_listening")); }
    QString homeTagline() const { return t(QStringLiteral("home.tagline")); }
    // Kept apart from discover.albums, so a language may word the two differently. An entry for
    // one does not serve as a fallback for the other.
    QString libraryAlbums() const { return t(QStringLiteral("library.albums")); }
    QString libraryFavorites() const { return t(QStringLiteral("library.favorites")); }
    QString libraryHistory() const { return t(QStringLiteral("library.history")); }
    QString libraryPlaylists() const { return t(QStringLiteral("library.playlists")); }
    QString librarySubtitle() const { return t(QStringLiteral("library.subtitle")); }
    QString libraryTitle() const { return t(QStringLiteral("library.title")); }
    QString moodActivity() const { return t(QStringLiteral("mood.activity")); }
    QString moodSubtitle() const { return t(QStringLiteral("mood.subtitle")); }
    QString moodTitle() const { return t(QStringLiteral("mood.title")); }
    QString moodWeather() const { return t(QStringLiteral("mood.weather")); }
    QString navCreate() const { return t(QStringLiteral("nav.create")); }
    // The "nav" texts are separate from the titles: this reads nav.discover, while discoverTitle()
    // reads discover.title. Library, mood and profile have such a pair too, so a rename usually
    // has to touch both keys.
    QString navDiscover() const { return t(QStringLiteral("nav.discover")); }
    QString navHome() const { return t(QStringLiteral("nav.home")); }
    QString navLibrary() const { return t(QStringLiteral("nav.library")); }
    QString navListen() const { return t(QStringLiteral("nav.listen")); }
    QString navLocal() const { return t(QStringLiteral("nav.local")); }
    QString navMood() const { return t(QStringLiteral("nav.mood")); }
    QString navProfile() const { return t(QStringLiteral("nav.profile")); }
    QString playerAiGenerated() const { return t(QStringLiteral("player.ai_generated")); }
    QString playerQueue() const { return t(QStringLiteral("player.queue")); }
    QString playerRiskWarning() const { return t(QStringLiteral("player.risk_warning")); }
    QString profileAudioEffects() const { return t(QStringLiteral("profile.audio_effects")); }
    QString profileCalibrate() const { return t(QStringLiteral("profile.calibrate")); }
    QString profileCarMode() const { return t(QStringLiteral("profile.car_mode")); }
    QString profileCreateAccount() const { return t(QStringLiteral("profile.create_account")); }
    QString profileDangerZone() const { return t(QStringLiteral("profile.danger_zone")); }
    // This key is also the beginning of the six that follow. That works because the tables are
    // flat and matched on the whole string; "profile.delete_account" could not be both a text and
    // a parent object in nested JSON.
    QString profileDeleteAccount() const { return t(QStringLiteral("profile.delete_account")); }
    QString profileDeleteAccountConfirm() const { return t(QStringLiteral("profile.delete_account_confirm")); }
    QString profileDeleteAccountDone() const { return t(QStringLiteral("profile.delete_account_done")); }
    QString profileDeleteAccountHint() const { return t(QStringLiteral("profile.delete_account_hint")); }
    QString profileDeleteAccountSub() const { return t(QStringLiteral("profile.delete_account_sub")); }
    QString profileDeleteAccountTitle() const { return t(QStringLiteral("profile.delete_account_title")); }
    QString profileDeleteAccountWarning() const { return t(QStringLiteral("profile.delete_account_warning")); }
    QString profileEco() const { return t(QStringLiteral("profile.eco")); }
    QString profileKaraoke() const { return t(QStringLiteral("profile.karaoke")); }
    // Belongs to the "profile" group although the name does not say so, and the key shortens
    // "language" to "lang".
    QString lyricsLanguage() const { return t(QStringLiteral("profile.lyrics_lang")); }
    QString profileMusicDna() const { return t(QStringLiteral("profile.music_dna")); }
    QString profileOfflineMesh() const { return t(QStringLiteral("profile.offline_mesh")); }
    QString profilePassword() const { return t(QStringLiteral("profile.password")); }
    QString profileSignOut() const { return t(QStringLiteral("profile.sign_out")); }
    QString profileSleepWake() const { return t(QStringLiteral("profile.sleep_wake")); }
    QString profileTitle() const { return t(QStringLiteral("profile.title")); }
    // Also a "profile" key without the group in its name; the same holds for uiLanguageHelp()
    // below.
    QString uiLanguage() const { return t(QStringLiteral("profile.ui_lang")); }
    QString uiLanguageHelp() const { return t(QStringLiteral("profile.ui_lang_help")); }
    QString profileWatchRemote() const { return t(QStringLiteral("profile.watch_remote")); }
    QString profileWave() const { return t(QStringLiteral("profile.wave")); }
    QString updaterCurrent() const { return t(QStringLiteral("updater.current")); }
    QString updaterDownloading() const { return t(QStringLiteral("updater.downloading")); }
    QString updaterInstall() const { return t(QStringLiteral("updater.install")); }
    QString updaterInstalling() const { return t(QStringLiteral("updater.installing")); }
    QString updaterLater() const { return t(QStringLiteral("updater.later")); }
    QString updaterLatest() const { return t(QStringLiteral("updater.latest")); }
    // Separate from common.skip, so the updater's wording can change without touching skip().
    QString updaterSkip() const { return t(QStringLiteral("updater.skip")); }
    QString updaterTitle() const { return t(QStringLiteral("updater.title")); }
private:
    // Set by the constructor and without a setter: another language means another object. It is
    // both the name of the table t() looks in first and the test for whether an English fallback
    // is needed.
    QString m_lang;
};
