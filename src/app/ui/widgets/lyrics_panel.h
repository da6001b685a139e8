#pragma once
#include "domain/models/track.h"
#include "platform/json.h"
#include "state/player_state.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class AuthState;
class LocaleState;
class LyricsChip;
class LyricsChipRow;
class LyricsLineRow;
class PlainLabel;
class QScrollArea;
class QVBoxLayout;
class TweenAnimation;

// The lyrics page of the player: the synced lyrics of the playing track as a
// scrolling list whose active line is highlighted and scrolled into view (a
// tap on a line seeks to it), a row of five chips (lyrics language, karaoke
// word mode, bilingual display, AI translation, poster), a line of document
// facts, and the loading, searching and empty texts.
//
// Lyrics are loaded once per track, lyrics language and UI language: a
// notification or position event never fetches again, and a failed load is
// kept as the "no lyrics" text until one of the three changes. A reply for a
// key that is no longer current is dropped.
//
// The rows are widgets in a column built lazily (a batch at a time as the
// list scrolls or a line further down becomes active): lines wrap and carry
// a second text, so their heights differ, which the one-height VirtualList
// does not allow; a lyric has at most a few hundred lines. The scroll target
// takes each row as 96 px high instead of measuring it.
class LyricsPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowExtent = 96;
    static constexpr qint64 kScrollMs = 280;
    static constexpr int kRowBatch = 40;
    static inline const QString kLangPref = QStringLiteral("clm_lyrics_lang");

    explicit LyricsPanel(QWidget *parent = nullptr);
    ~LyricsPanel() override;

    // The label of a language code: the backend's, the "auto" and "original"
    // texts, the built-in table, else the code.
    QString langLabel(const QString &code) const;

    // State, for the views that sit beside it and for tests.
    const std::optional<JsonMap> &doc() const { return m_doc; }
    const QString &lang() const { return m_lang; }
    const std::optional<QString> &pickedLang() const { return m_pickedLang; }
    const QStringList &languages() const { return m_languages; }
    int activeIndex() const { return m_activeIndex; }
    int scrolledIndex() const { return m_scrolledIndex; }
    bool bilingual() const { return m_bilingual; }
    bool wordMode() const { return m_wordMode; }
    bool translating() const { return m_translating; }
    // The text shown instead of the list; empty while the list is shown.
    QString message() const;
    QString factsText() const;
    int builtRows() const { return int(m_rows.size()); }
    LyricsLineRow *row(int index);
    LyricsChip *chip(const QString &name) const;
    QScrollArea *list() const { return m_scroll; }
    // The scroll offset the list is moving to.
    int scrollTarget() const { return m_scrollTarget; }

    // The chip actions.
    QCoro::Task<> pickLanguage();
    void toggleWordMode();
    QCoro::Task<> toggleBilingual();
    QCoro::Task<> aiTranslate();

private:
    QCoro::Task<> bootstrap();
    QCoro::Task<> load(Track track, QString lang, QString uiLang);
    void build();
    void settleLanguage();
    void markStale();
    void showDoc(const JsonMap &doc, qint64 trackId, const QString &lang, const QString &uiLang);
    void applyPick(const QString &code);
    void onPosition(const PlayerStateEvent &event);
    void maybeScrollTo(int index);
    void ensureRows(int count);
    void updateRow(LyricsLineRow *row);
    void updateKaraoke();
    void updateBody();
    void updateChips();
    void restyle();
    QString uiLang() const;
    QString text(const char *key) const;
    JsonList lines() const;
    void snack(const char *key);

    PlayerState *m_player = nullptr;
    AuthState *m_auth = nullptr;
    LocaleState *m_locale = nullptr;

    std::optional<JsonMap> m_doc;
    int m_docGeneration = 0;
    std::optional<qint64> m_loadedTrackId;
    QString m_loadedLang;
    std::optional<QString> m_loadedUiLang;
    QString m_lang = QStringLiteral("auto");
    std::optional<QString> m_pickedLang;
    QStringList m_languages{QStringLiteral("auto"), QStringLiteral("original")};
    QHash<QString, QString> m_labels;
    std::optional<QString> m_errorKey;
    int m_activeIndex = -1;
    int m_scrolledIndex = -1;
    std::optional<QString> m_loadingKey;
    bool m_bilingual = true;
    bool m_wordMode = false;
    bool m_translating = false;

    // What the built rows show.
    int m_rowsGeneration = -1;
    bool m_rowsBilingual = false;
    bool m_rowsWordMode = false;
    int m_scrollTarget = 0;

    QWidget *m_content;
    LyricsChipRow *m_chipRow;
    LyricsChip *m_langChip;
    LyricsChip *m_wordChip;
    LyricsChip *m_biChip;
    LyricsChip *m_aiChip;
    LyricsChip *m_posterChip;
    PlainLabel *m_facts;
    PlainLabel *m_message;
    QScrollArea *m_scroll;
    QWidget *m_rowsHost;
    QVBoxLayout *m_rowsLayout;
    QList<LyricsLineRow *> m_rows;
    TweenAnimation *m_scrollAnim;
};
