/*
 * Shows the lyrics of the playing track and keeps them in step with playback. State notifications
 * run build(), which settles the language, starts load() and refreshes chips and body, while
 * position events take the lighter path through onPosition(). Loaded documents go through
 * showDoc(), which bumps m_docGeneration, and updateBody() compares that counter with
 * m_rowsGeneration to choose between rebuilding the rows and updating them in place. Whoever
 * replaces m_doc must therefore bump the counter and call updateBody() before control returns to
 * the event loop, because rows look up their line in m_doc by index. Coroutines that use the panel
 * after a wait check a QPointer first.
 */
#include "ui/widgets/lyrics_panel.h"

#include "domain/api/api_client.h"
#include "domain/api/lyrics_service.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/tween_animation.h"
#include "ui/widgets/lyrics_chip.h"
#include "ui/widgets/lyrics_chip_row.h"
#include "ui/widgets/lyrics_karaoke_line.h"
#include "ui/widgets/lyrics_language_sheet.h"
#include "ui/widgets/lyrics_line_row.h"
#include "ui/widgets/lyrics_poster.h"
#include "ui/widgets/lyrics_text.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
ApiClient *apiClient()
{
    return AppScope::current()->read<ApiClient>();
}

QString loadKey(qint64 trackId, const QString &lang, const QString &uiLang)
{
    // The three parts that decide which lyrics are asked for, joined into one string: track 42 in
    // "ja" under an "en" interface gives "42|ja|en".
    return QString::number(trackId) + QLatin1Char('|') + lang + QLatin1Char('|') + uiLang;
}
} // namespace

LyricsPanel::LyricsPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LyricsPanel"));
    // Each lookup may leave a null pointer, so the rest of the class tests these three before use
    // and falls back to defaults.
    m_player = watchedState<PlayerState>(this, [this]() { build(); }, "Looking up a state object for the lyrics panel");
    m_auth = watchedState<AuthState>(this, [this]() { build(); }, "Looking up a state object for the lyrics panel");
    m_locale = watchedState<LocaleState>(this, [this]() { build(); }, "Looking up a state object for the lyrics panel");
    if (m_player)
        connect(m_player, &PlayerState::positionStream, this, [this](PlayerStateEvent e) { onPosition(e); });

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("lyricsContent"));
    root->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(6);

    m_chipRow = new LyricsChipRow(m_content);
    m_chipRow->setObjectName(QStringLiteral("lyricsChips"));
    // The object name is more than a label here: chip() finds a chip by it, so renaming one breaks
    // that lookup.
    auto addChip = [&](const char *name) {
        auto *c = new LyricsChip(QString(), m_chipRow);
        c->setObjectName(QString::fromLatin1(name));
        m_chipRow->addChip(c);
        return c;
    };
    m_langChip = addChip("lyricsLangChip");
    m_wordChip = addChip("lyricsWordChip");
    m_biChip = addChip("lyricsBiChip");
    m_aiChip = addChip("lyricsAiChip");
    m_posterChip = addChip("lyricsPosterChip");
    column->addWidget(m_chipRow);

    m_facts = new PlainLabel(m_content);
    m_facts->setObjectName(QStringLiteral("lyricsFacts"));
    m_facts->setAlignment(Qt::AlignCenter);
    m_facts->setElideMode(Qt::ElideRight);
    column->addWidget(m_facts);

    m_message = new PlainLabel(m_content);
    m_message->setObjectName(QStringLiteral("lyricsMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    column->addWidget(m_message, 1);

    m_scroll = new QScrollArea(m_content);
    m_scroll->setObjectName(QStringLiteral("lyricsList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rowsHost = new QWidget(m_scroll);
    m_rowsHost->setObjectName(QStringLiteral("lyricsRows"));
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 80);
    m_rowsLayout->setSpacing(0);
    // The stretch stays the last item and keeps a short lyric at the top. ensureRows() inserts in
    // front of it, at count() - 1, so the first row goes in at position 0.
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_rowsHost);
    m_rowsHost->setAutoFillBackground(false); // on the player's backdrop (setWidget turns filling on)
    column->addWidget(m_scroll, 1);
    // More rows as the end of the built ones comes into view.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Growth starts one viewport height before the end. With a maximum of 3000 and a viewport
        // of 600, every value from 2400 on asks for 40 more rows; ensureRows() stops at the number
        // of lines, so asking at the very end does nothing.
        QScrollBar *bar = m_scroll->verticalScrollBar();
        if (value >= bar->maximum() - m_scroll->viewport()->height())
            ensureRows(int(m_rows.size()) + kRowBatch);
    });

    m_scrollAnim = new TweenAnimation(this);
    m_scrollAnim->setDuration(kScrollMs);
    m_scrollAnim->setEasing(QEasingCurve::OutCubic);
    connect(m_scrollAnim, &TweenAnimation::valueChanged, this,
            [this](double v) { m_scroll->verticalScrollBar()->setValue(int(std::lround(v))); });

    connect(m_langChip, &QAbstractButton::clicked, this, [this]() { fireAndForget(pickLanguage()); });
    connect(m_wordChip, &QAbstractButton::clicked, this, [this]() { toggleWordMode(); });
    connect(m_biChip, &QAbstractButton::clicked, this, [this]() { fireAndForget(toggleBilingual()); });
    connect(m_aiChip, &QAbstractButton::clicked, this, [this]() { fireAndForget(aiTranslate()); });
    connect(m_posterChip, &QAbstractButton::clicked, this, [this]() {
        if (m_player && m_player->nowPlaying())
            fireAndForget(showLyricsPoster(this, m_player->nowPlaying()->track));
    });

    // Fonts and palettes are set only in restyle(), so it also runs once directly to give the new
    // widgets their first look.
    Restyle::follow(this, [this]() { restyle(); });
    restyle();
    // Must stay last. A QCoro task runs at once up to its first suspension, so the build() inside
    // bootstrap() already uses all the widgets and the animation created above.
    fireAndForget(bootstrap());
}

LyricsPanel::~LyricsPanel() = default;

QString LyricsPanel::uiLang() const { return m_locale ? m_locale->locale() : QStringLiteral("en"); }

QString LyricsPanel::text(const char *key) const
{
    const AppStrings s = m_locale ? m_locale->s() : AppStrings();
    return s.t(QString::fromLatin1(key));
}

void LyricsPanel::snack(const char *key) { SnackBarHost::showText(this, text(key)); }

JsonList LyricsPanel::lines() const
{
    // No document and a document without a "lines" array both give an empty list, so callers need
    // only test for emptiness or check their index.
    if (!m_doc)
        return {};
    const JsonValue v = m_doc->value(QLatin1String("lines"));
    return v.isArray() ? v.toArray() : JsonList();
}

QCoro::Task<> LyricsPanel::bootstrap()
{
    QPointer<LyricsPanel> self(this);
    QString start = Preferences::instance().getString(kLangPref, QStringLiteral("auto"));
    const bool bilingual = LyricsService::bilingualPref();
    // The account's lyrics language beats the stored preference. It goes into m_lang and not into
    // m_pickedLang, so a later change of the account setting can still take effect through
    // settleLanguage().
    if (m_auth && m_auth->lyricsDisplayLang())
        start = *m_auth->lyricsDisplayLang();
    m_lang = start;
    m_bilingual = bilingual;
    build();

    ApiClient *api = nullptr;
    try {
        api = apiClient();
        const JsonValue reply = co_await api->get(QStringLiteral("/api/lyrics/languages"));
        if (!self)
            co_return;
        // The reply may be a map holding the list under "languages" or the bare list itself; any
        // other shape leaves the two initial entries alone.
        const JsonValue list = reply.isMap() ? reply.toMap().value(QLatin1String("languages")) : reply;
        if (!list.isArray())
            co_return;
        const JsonList items = list.toArray();
        for (qsizetype i = 0; i < items.size(); ++i) {
            const JsonValue item = items.at(i);
            if (!item.isMap())
                continue;
            const JsonMap map = item.toMap();
            const QString code = LyricsText::trimmedText(map, "code");
            // "auto" and "original" are in m_languages from the start, so a reply that names them
            // adds neither a second entry nor a label, and langLabel() keeps using the translated
            // texts for them.
            if (code.isEmpty() || m_languages.contains(code))
                continue;
            QString label = LyricsText::trimmedText(map, "label");
            m_languages.append(code);
            m_labels.insert(code, label.isEmpty() ? code : label);
        }
        // The current language may just have gained a label, which the language chip shows.
        updateChips();
    } catch (...) {
        logSetAside(lcUi, "Loading the lyrics languages");
    }
}

// Forgetting only the track id makes load() run again and lets it take a cached document first,
// while the old document stays on screen until then.
void LyricsPanel::markStale() { m_loadedTrackId.reset(); }

// Brings m_lang in line with its sources on each build(). A pick made in this panel outranks the
// account setting: after picking "ja", an account change to "en" has no effect here. Under "auto"
// the result also depends on the UI language, so a change of that marks the loaded document stale
// too.
void LyricsPanel::settleLanguage()
{
    const std::optional<QString> account = m_auth ? m_auth->lyricsDisplayLang() : std::nullopt;
    if (!m_pickedLang && account && *account != m_lang) {
        m_lang = *account;
        markStale();
    }
    if (m_pickedLang && *m_pickedLang != m_lang) {
        m_lang = *m_pickedLang;
        markStale();
    }
    if (m_lang == QLatin1String("auto") && m_loadedUiLang && *m_loadedUiLang != uiLang())
        markStale();
}

// Runs on every state notification, so it has to be cheap to repeat; the guards at the top of
// load() see to that. The language is settled first because load() receives it as an argument. A
// cached document is already in place when the two updates below run, since load() goes on without
// a break until it waits for the network.
void LyricsPanel::build()
{
    settleLanguage();
    if (!m_player || !m_player->nowPlaying()) {
        m_content->hide();
        return;
    }
    m_content->show();
    fireAndForget(load(m_player->nowPlaying()->track, m_lang, uiLang()));
    updateChips();
    updateBody();
}

// The arguments are taken by value because the coroutine goes on using them after the caller's
// objects may have changed or gone.
QCoro::Task<> LyricsPanel::load(Track track, QString lang, QString ui)
{
    const qint64 id = track.id;
    // A recorded error counts as loaded just like a document, which keeps a failed lookup from
    // being repeated at every notification.
    if (m_loadedTrackId == id && m_loadedLang == lang && m_loadedUiLang == ui && (m_doc || m_errorKey))
        co_return;
    const QString key = loadKey(id, lang, ui);
    // The same request is already on its way, and its own ending will refresh the view.
    if (m_loadingKey == key)
        co_return;
    m_loadingKey = key;
    QPointer<LyricsPanel> self(this);

    // The cached copy only bridges the wait; the fetch below still runs and may replace it. It is
    // skipped when something for this track is already loaded, so an older copy does not displace
    // what is shown.
    if (std::optional<JsonMap> cached = LyricsService::readCache(id, lang, ui); cached && m_loadedTrackId != id) {
        showDoc(*cached, id, lang, ui);
        updateBody();
    }
    try {
        JsonMap result = co_await LyricsService::fetch(apiClient(), lang, id, ui, track);
        if (!self)
            co_return;
        if (loadKey(id, m_lang, uiLang()) == key)
            showDoc(result, id, lang, ui);
    } catch (...) {
        logSetAside(lcUi, "Loading lyrics");
        if (!self)
            co_return;
        // If a document for this track is on display, such as the cached one from above, a failed
        // fetch leaves it there. Otherwise the error is stored together with track, language and
        // UI language, which is what the first guard compares on the next call.
        if (!(m_doc && m_loadedTrackId == id)) {
            m_doc.reset();
            ++m_docGeneration;
            m_loadedTrackId = id;
            m_loadedLang = lang;
            m_loadedUiLang = ui;
            m_errorKey = QStringLiteral("lyrics.none");
        }
    }
    // A load for another key may have taken over m_loadingKey during the wait. Clearing it then
    // would let a second fetch for that newer key start.
    if (m_loadingKey == key)
        m_loadingKey.reset();
    updateChips();
    updateBody();
}

// Resetting both indexes matters even if playback is on the same line number as before: the next
// position event then counts as a change, so the new rows get their highlight and the list scrolls
// again.
void LyricsPanel::showDoc(const JsonMap &doc, qint64 trackId, const QString &lang, const QString &ui)
{
    m_doc = doc;
    ++m_docGeneration;
    m_loadedTrackId = trackId;
    m_loadedLang = lang;
    m_loadedUiLang = ui;
    m_errorKey.reset();
    m_activeIndex = -1;
    m_scrolledIndex = -1;
}

// The order of the tests sets the priority: a failed load comes first, then a missing document,
// then a search still running, which hides even lines that are already there. An empty result
// comes only when the document has lines, and updateBody() relies on that.
QString LyricsPanel::message() const
{
    if (m_errorKey)
        return text(m_errorKey->toLatin1().constData());
    if (!m_doc)
        return text("lyrics.loading");
    const QString status = LyricsText::trimmedText(*m_doc, "status");
    if (status == QLatin1String("searching") || status == QLatin1String("pending"))
        return text("lyrics.searching");
    // Without lines, only the three statuses below mean there are no lyrics; any other status, or
    // none, is shown as still loading.
    if (lines().isEmpty()) {
        if (status == QLatin1String("none") || status == QLatin1String("not_found") ||
            status == QLatin1String("unavailable"))
            return text("lyrics.none");
        return text("lyrics.loading");
    }
    return {};
}

QString LyricsPanel::factsText() const
{
    return m_doc ? LyricsText::facts(*m_doc, LyricsText::bilingualApplies(*m_doc, m_bilingual)) : QString();
}

void LyricsPanel::updateBody()
{
    const QString facts = factsText();
    m_facts->setText(facts);
    m_facts->setVisible(!facts.isEmpty());
    const QString msg = message();
    m_message->setText(msg);
    m_message->setVisible(!msg.isEmpty());
    m_scroll->setVisible(msg.isEmpty());
    if (!msg.isEmpty())
        return;

    // m_doc can be dereferenced here because message() reaches its empty return only with a
    // document.
    const bool applies = LyricsText::bilingualApplies(*m_doc, m_bilingual);
    // A new document replaces all rows. The running scroll is stopped before the offset is reset,
    // or its next step would move the list away from the top again. The two mode flags must be set
    // before ensureRows(), since updateRow() reads them.
    if (m_rowsGeneration != m_docGeneration) {
        for (LyricsLineRow *row : std::as_const(m_rows))
            delete row;
        m_rows.clear();
        m_rowsGeneration = m_docGeneration;
        m_scrollAnim->stop();
        m_scroll->verticalScrollBar()->setValue(0);
        m_rowsBilingual = applies;
        m_rowsWordMode = m_wordMode;
        // Same document, only a display mode changed: the existing rows get new contents, so the
        // list keeps its scroll offset.
        ensureRows(kRowBatch);
    } else if (m_rowsBilingual != applies || m_rowsWordMode != m_wordMode) {
        m_rowsBilingual = applies;
        m_rowsWordMode = m_wordMode;
        for (LyricsLineRow *row : std::as_const(m_rows))
            updateRow(row);
    }
    for (LyricsLineRow *row : std::as_const(m_rows))
        row->setActive(row->index() == m_activeIndex);
    updateKaraoke();
}

// Grows the list to at least `count` rows, capped at the number of lines, and never removes any.
// With 90 lines and 40 rows, asking for 80 builds 40 more, and asking for 120 then builds the last
// 10. A row's index equals its position in m_rows, which row() and updateKaraoke() depend on.
void LyricsPanel::ensureRows(int count)
{
    const JsonList all = lines();
    const int target = std::min<int>(count, int(all.size()));
    while (m_rows.size() < target) {
        auto *row = new LyricsLineRow(int(m_rows.size()), m_rowsHost);
        connect(row, &LyricsLineRow::tapped, this, [this](int index) {
            const JsonList ls = lines();
            if (!m_player || index >= ls.size())
                return;
            // The line is looked up at the time of the tap, and one without a start time does not
            // seek.
            if (const std::optional<qint64> start = LyricsService::lineStart(ls.at(index).toMap()))
                fireAndForget(m_player->seekTo(*start));
        });
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        m_rows.append(row);
        updateRow(row);
        row->setActive(row->index() == m_activeIndex);
    }
}

LyricsLineRow *LyricsPanel::row(int index)
{
    if (index < 0 || index >= lines().size())
        return nullptr;
    ensureRows(index + 1);
    return m_rows.value(index);
}

// Reads the flags stored for the rows, not the chip states, so rows added later by scrolling match
// those already built. Tokens are split only in word mode.
void LyricsPanel::updateRow(LyricsLineRow *row)
{
    const JsonMap line = lines().at(row->index()).toMap();
    const LyricsText::Texts texts = LyricsText::lineTexts(line, m_rowsBilingual);
    row->setTexts(texts.main, texts.second);
    row->setWordMode(m_rowsWordMode, m_rowsWordMode ? LyricsService::tokenize(LyricsText::karaokeSource(line))
                                                    : QStringList());
}

void LyricsPanel::updateKaraoke()
{
    // The active row may not have been built yet, and m_rows.at() needs a valid index.
    if (!m_wordMode || m_activeIndex < 0 || m_activeIndex >= m_rows.size())
        return;
    const JsonList all = lines();
    if (m_activeIndex >= all.size())
        return;
    qint64 start = 0;
    const qint64 span = LyricsText::karaokeSpan(all, m_activeIndex, m_player ? m_player->duration() : std::nullopt, &start);
    // The token depends on the time since the line began: at position 12500 in a line starting at
    // 12000, 500 ms have passed. karaokeSpan() supplies both that start and the length of the
    // line.
    const qint64 position = m_player ? m_player->position() : 0;
    LyricsLineRow *row = m_rows.at(m_activeIndex);
    row->setCurrentToken(LyricsText::karaokeToken(position - start, span, int(row->karaoke()->tokens().size())));
}

void LyricsPanel::onPosition(const PlayerStateEvent &event)
{
    const JsonList all = lines();
    if (all.isEmpty())
        return;
    const int i = LyricsService::activeIndex(event.positionMs, all);
    // Position events come often, so rows are touched only when the active line changes. A
    // negative index matches no row and clears the highlight. m_activeIndex is set before
    // ensureRows(), which gives new rows their active state from it.
    if (i != m_activeIndex) {
        m_activeIndex = i;
        if (i >= 0)
            ensureRows(i + 1);
        for (LyricsLineRow *row : std::as_const(m_rows))
            row->setActive(row->index() == m_activeIndex);
        maybeScrollTo(i);
    }
    if (m_wordMode)
        updateKaraoke();
}

void LyricsPanel::maybeScrollTo(int index)
{
    if (index < 0 || index == m_scrolledIndex)
        return;
    m_scrolledIndex = index;
    if (!m_scroll->isVisible())
        return;
    // Builds 20 rows from the target on, so that there is content below it to scroll into.
    // adjustSize() then applies the new height at once; otherwise the scroll bar's maximum would
    // not yet count these rows and the clamp would stop short.
    ensureRows(index + kRowBatch / 2);
    m_rowsHost->adjustSize();
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Leaves 80 px above the estimated top of the line: index 5 gives 5 * 96 - 80 = 400, and index
    // 0 gives -80, which is clamped to 0.
    m_scrollTarget = std::clamp(index * kRowExtent - 80, 0, std::max(0, bar->maximum()));
    m_scrollAnim->start(bar->value(), m_scrollTarget);
}

void LyricsPanel::updateChips()
{
    m_langChip->setText(langLabel(m_lang));
    // Marks only a language picked in this panel, not one that came from the account or the stored
    // preference.
    m_langChip->setSelected(m_pickedLang.has_value());
    m_wordChip->setText(text("lyrics.word"));
    m_wordChip->setSelected(m_wordMode);
    m_biChip->setText(text("lyrics.bi"));
    m_biChip->setSelected(m_bilingual);
    m_aiChip->setText(text("lyrics.ai"));
    m_aiChip->setSelected(m_translating);
    m_aiChip->setEnabled(!m_translating);
    m_posterChip->setText(text("lyrics.poster"));
    // The texts set above can change the chip widths, so the row is laid out last.
    m_chipRow->relayout();
}

LyricsChip *LyricsPanel::chip(const QString &name) const { return m_chipRow->findChild<LyricsChip *>(name); }

QString LyricsPanel::langLabel(const QString &code) const
{
    const QString backend = m_labels.value(code);
    if (!backend.isEmpty())
        return backend;
    if (code == QLatin1String("auto"))
        return text("lyrics.lang.auto");
    if (code == QLatin1String("original"))
        return text("lyrics.lang.original");
    const QString builtin = LyricsText::builtinLabel(code);
    return builtin.isEmpty() ? code : builtin;
}

QCoro::Task<> LyricsPanel::pickLanguage()
{
    QPointer<LyricsPanel> self(this);
    QList<LyricsLanguageSheet::Entry> entries;
    for (const QString &code : std::as_const(m_languages))
        entries.append({code, langLabel(code)});
    auto *sheet = new LyricsLanguageSheet(text("lyrics.lang.title"), entries, m_pickedLang.value_or(m_lang));
    // No value means nothing was picked, and then neither the preference nor the lyrics change.
    const std::optional<QString> code = co_await LyricsLanguageSheet::pick(this, sheet);
    if (!self || !code)
        co_return;
    Preferences::instance().setString(kLangPref, *code);
    applyPick(*code);
}

// Unlike markStale(), this drops the document itself, so lyrics in the old language do not stay up
// while the new ones load. m_lang is set here as well, which leaves settleLanguage() nothing to
// change in the build() that follows.
void LyricsPanel::applyPick(const QString &code)
{
    m_pickedLang = code;
    m_lang = code;
    m_doc.reset();
    ++m_docGeneration;
    m_loadedTrackId.reset();
    m_loadedLang.clear();
    m_loadedUiLang.reset();
    m_activeIndex = -1;
    m_scrolledIndex = -1;
    build();
}

void LyricsPanel::toggleWordMode()
{
    m_wordMode = !m_wordMode;
    updateChips();
    updateBody();
}

QCoro::Task<> LyricsPanel::toggleBilingual()
{
    // The preference is written at once; the switch follows it.
    const bool next = !m_bilingual;
    LyricsService::setBilingualPref(next);
    m_bilingual = next;
    updateChips();
    updateBody();
    co_return;
}

QCoro::Task<> LyricsPanel::aiTranslate()
{
    QPointer<LyricsPanel> self(this);
    // The service needs a concrete language: "auto" stands for the UI language, while "original"
    // names none and leads to the request to pick one.
    QString target = m_lang == QLatin1String("auto") ? uiLang() : m_lang;
    if (target.isEmpty() || target == QLatin1String("original")) {
        snack("lyrics.ai.pick");
        co_return;
    }
    if (!m_doc) {
        snack("lyrics.poster.need");
        co_return;
    }
    // Disables the AI chip through updateChips(), so a second tap cannot start another request
    // during the wait.
    m_translating = true;
    updateChips();
    snack("lyrics.ai.working");
    try {
        JsonMap result = co_await LyricsService::aiTranslate(apiClient(), *m_doc, target);
        if (!self)
            co_return;
        // The loaded track and languages stay as they were, so load() still regards the document
        // as current and does not fetch over the translation. Bilingual display is switched on to
        // show it, without writing the preference.
        m_doc = result;
        ++m_docGeneration;
        m_activeIndex = -1;
        m_scrolledIndex = -1;
        m_bilingual = true;
        snack("lyrics.ai.done");
    } catch (...) {
        logSetAside(lcUi, "Translating lyrics");
        if (self)
            snack("lyrics.ai.fail");
    }
    if (!self)
        co_return;
    // Reached after success and failure alike, so the chip becomes usable again either way.
    m_translating = false;
    updateChips();
    updateBody();
}

void LyricsPanel::restyle()
{
    QFont ff = m_facts->font();
    ff.setPixelSize(11);
    m_facts->setFont(ff);
    QPalette fp = m_facts->palette();
    fp.setColor(QPalette::WindowText, ClmColors::muted);
    m_facts->setPalette(fp);
    m_message->setPalette(fp);
    QFont mf = m_message->font();
    mf.setPixelSize(15);
    m_message->setFont(mf);
    for (LyricsLineRow *row : std::as_const(m_rows))
        row->applyColors();
    updateChips();
    if (m_content->isVisible() || (m_player && m_player->nowPlaying()))
        updateBody();
}
