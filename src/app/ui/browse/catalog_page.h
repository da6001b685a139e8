#pragma once
#include "domain/models/track.h"
#include "l10n/app_strings.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class CatalogRowPainter;
class CatalogRowsModel;
class ApiClient;
class ClmButton;
class LocaleState;
class PlainLabel;
class PlayerState;
class ProgressLine;
class ProgressRing;
class QHBoxLayout;
class QStackedLayout;
class QVBoxLayout;
class VirtualList;

// The frame of the catalogue pages (search, artists, albums): a title bar
// with a back button, a thin progress line under it, the selection toolbar
// (kept in view over the list while songs are selected) and the body. The
// body is either the list of rows, whose header column scrolls with them,
// or a message (or a progress ring) in the middle of the page.
class CatalogPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    static constexpr int kSideMargin = 16;
    // The rows and the header's content keep to this width, centred, in a
    // wider window.
    static constexpr int kMaxContentWidth = 1040;

    explicit CatalogPage(QWidget *parent = nullptr);
    ~CatalogPage() override;

    // A list of catalogue rows as these pages show them: rows kRowHeight
    // high with round corners, kept to kMaxContentWidth, painted by a
    // CatalogRowPainter from a CatalogRowsModel (both owned with the list
    // by `parent`).
    struct RowList {
        VirtualList *list;
        CatalogRowPainter *painter;
        CatalogRowsModel *rows;
    };
    static RowList makeRowList(QWidget *parent, const QString &objectName);

    void setTitle(const QString &title);
    QString title() const;
    PlainLabel *titleLabel() const { return m_title; }
    ClmButton *backButton() const { return m_back; }
    // Buttons at the end of the title bar.
    QHBoxLayout *titleActions() const { return m_actions; }

    ProgressLine *progress() const { return m_progress; }
    void setBusy(bool busy);
    bool isBusy() const;

    // What scrolls above the first row.
    QVBoxLayout *header() const { return m_headerColumn; }
    QWidget *headerWidget() const { return m_header; }
    VirtualList *list() const { return m_list; }
    CatalogRowsModel *rows() const { return m_rows; }
    CatalogRowPainter *rowPainter() const { return m_painter; }

    // The selection toolbar (the page takes it; null removes it).
    void setToolbar(QWidget *toolbar);
    QWidget *toolbar() const { return m_toolbar; }
    // Tab order: the back button, `beforeToolbar`, the selection toolbar's
    // buttons (when one is shown), `afterToolbar`, then the list.
    void setTabChain(const QList<QWidget *> &beforeToolbar, const QList<QWidget *> &afterToolbar);

    enum class Body { List, Loading, Message };
    void showList();
    void showLoading();
    // A message in the middle, optionally with a button under it (the page
    // takes it).
    void showMessage(const QString &text, QWidget *action = nullptr);
    // The spinner while `loading`, else the error's text when there is one:
    // true when either took the body (the page's content then stays as it is).
    bool showLoadingOrError(bool loading, const std::optional<QString> &error);
    Body body() const { return m_body; }
    QString messageText() const;

    // Plays `tracks` from `start` (held to the list) under `label` and opens
    // the player; nothing for an empty list.
    QCoro::Task<> playTracks(QList<Track> tracks, QString label, int start = 0);

    // The backend client and the player of the app's scope (null without one).
    static ApiClient *apiClient();
    static PlayerState *playerState();

    // The texts in the UI language.
    AppStrings strings() const;
    // The ink of error lines.
    static QColor errorInk();
    // A red error line for the header (hidden while empty).
    static PlainLabel *makeErrorLine(QWidget *parent);
    static void setErrorLine(PlainLabel *line, const QString &text);
    // A muted wrapping paragraph.
    static PlainLabel *makeMutedLine(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restyle();
    // Centres the header's and the toolbar's content over the rows.
    void placeColumns();

    QPointer<LocaleState> m_locale;
    ClmButton *m_back;
    PlainLabel *m_title;
    QHBoxLayout *m_actions;
    ProgressLine *m_progress;
    QVBoxLayout *m_column;
    QPointer<QWidget> m_toolbar;
    QStackedLayout *m_stack;
    QWidget *m_header;
    QVBoxLayout *m_headerColumn;
    VirtualList *m_list;
    CatalogRowsModel *m_rows;
    CatalogRowPainter *m_painter;
    QWidget *m_center;
    ProgressRing *m_ring;
    PlainLabel *m_message;
    QPointer<QWidget> m_messageAction;
    Body m_body = Body::List;
};
