/*
 * Shows a track's share targets as chips in a bottom sheet and carries out the one clicked. The
 * constructor creates the chips for both regional sets once; refresh then picks the set, texts and
 * colours, and runs again on language, account and palette changes. A click goes through run,
 * which copies, opens a web page, or closes the sheet with a result. showTrackShareSheet waits for
 * that result and opens the poster when asked to.
 */
#include "ui/widgets/share_sheet.h"

#include "domain/api/api_client.h"
#include "domain/desktop/external_links.h"
#include "l10n/app_strings.h"
#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/auth_state.h"
#include "state/locale_state.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/qr_code_view.h"
#include "ui/kit/restyle.h"
#include "ui/kit/scoped_state.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/lyrics_poster.h"
#include "ui/widgets/share_links.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kQrSide = 160;
constexpr int kQrPadding = 10;
constexpr int kChipGap = 8;

// The white tile with rounded corners that the QR code sits on.
class QrTile : public QWidget {
public:
    explicit QrTile(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

} // namespace

TrackShareSheet::TrackShareSheet(Track track, QWidget *parent) : QWidget(parent), m_track(std::move(track))
{
    setObjectName(QStringLiteral("trackShareSheet"));
    // The base is read once; the QR code, the clipboard text and the web pages are all built on
    // it.
    if (auto *api = scopedState<ApiClient>("Reading the backend address for a share link"))
        m_base = api->base();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 20);
    column->setSpacing(10);

    m_title = new PlainLabel(ShareLinks::shareText(m_track), this);
    m_title->setObjectName(QStringLiteral("shareText"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);

    m_hint = new PlainLabel(this);
    m_hint->setObjectName(QStringLiteral("shareHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    m_qrBlock = new QWidget(this);
    auto *qrColumn = new QVBoxLayout(m_qrBlock);
    qrColumn->setContentsMargins(0, 6, 0, 0);
    qrColumn->setSpacing(6);
    auto *tile = new QrTile(m_qrBlock);
    // The tile measures 160 + 2 * 10 = 180 a side, which leaves a white margin around the code.
    tile->setFixedSize(kQrSide + 2 * kQrPadding, kQrSide + 2 * kQrPadding);
    m_qr = new QrCodeView(tile);
    m_qr->setObjectName(QStringLiteral("shareQr"));
    // Fixed black on white rather than palette colours, so the code keeps its contrast on a dark
    // palette.
    m_qr->setColors(Qt::black, Qt::white);
    m_qr->setGeometry(kQrPadding, kQrPadding, kQrSide, kQrSide);
    // Set once, as refresh changes neither the track nor the base.
    m_qr->setText(shareLink());
    qrColumn->addWidget(tile, 0, Qt::AlignHCenter);
    m_qrCaption = new PlainLabel(m_qrBlock);
    m_qrCaption->setObjectName(QStringLiteral("shareQrCaption"));
    m_qrCaption->setAlignment(Qt::AlignCenter);
    qrColumn->addWidget(m_qrCaption);
    m_qrBlock->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(m_qrBlock);

    m_chipRow = new QWidget(this);
    auto *flow = new FlowLayout(m_chipRow, kChipGap);
    flow->setContentsMargins(0, 8, 0, 0);
    // Both sets get their chips now, so a later change of language or region only has to show,
    // hide and reorder them.
    for (bool chinese : {true, false}) {
        for (const ShareLinks::Target &target : ShareLinks::targets(chinese)) {
            // "poster" and "copy" are in both sets and must share one chip: 7 + 8 targets give 13
            // chips.
            if (m_chips.contains(target.id))
                continue;
            auto *chip = new ClmButton(m_chipRow);
            chip->setObjectName(QStringLiteral("shareTarget_") + target.id);
            chip->setCursor(Qt::PointingHandCursor);
            chip->setPadding(12);
            const QString id = target.id;
            // Only the id is captured. The target is looked up at the click in the set shown at
            // that moment, and an id outside that set does nothing.
            connect(chip, &QAbstractButton::clicked, this, [this, id]() {
                for (const ShareLinks::Target &t : ShareLinks::targets(m_chinese)) {
                    if (t.id == id) {
                        run(t);
                        return;
                    }
                }
            });
            flow->addWidget(chip);
            m_chips.insert(target.id, chip);
            m_order.append(target.id);
        }
    }
    // The row is as wide as its chips (at most the sheet), centred.
    m_chipRow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *centred = new QHBoxLayout();
    centred->addStretch(1);
    // The chip row takes nearly all the width up to the maximum that refresh sets; the two side
    // stretches then share the rest and centre it.
    centred->addWidget(m_chipRow, 100);
    centred->addStretch(1);
    column->addLayout(centred);
    column->addStretch(1);

    // Following the states is optional: without a scope, or if watching throws, the sheet still
    // opens and just does not react to later changes.
    if (AppScope *scope = AppScope::current()) {
        try {
            scope->watch<LocaleState>(this, [this]() { refresh(); });
            scope->watch<AuthState>(this, [this]() { refresh(); });
        } catch (...) {
            logSetAside(lcUi, "Following the language and share region of the share sheet");
        }
    }
    Restyle::follow(this, [this]() { refresh(); });
    // Comes last because it fills in the labels and chips created above.
    refresh();
}

QString TrackShareSheet::shareLink() const
{
    return ShareLinks::link(m_base, m_track.id);
}

QAbstractButton *TrackShareSheet::chip(const QString &id) const
{
    // Gives null for an id that has no chip.
    return m_chips.value(id);
}

QStringList TrackShareSheet::shownTargets() const
{
    QStringList out;
    for (const ShareLinks::Target &target : ShareLinks::targets(m_chinese))
        out.append(target.id);
    return out;
}

// Brings everything that depends on language, region or palette up to date. It can run any number
// of times, since it sets values on existing widgets and creates none.
void TrackShareSheet::refresh()
{
    auto *locale = scopedState<LocaleState>("Reading the UI language of the share sheet");
    auto *auth = scopedState<AuthState>("Reading the share region of the share sheet");
    // English stands in when the locale state cannot be reached, and a missing account state
    // counts as not sharing in China.
    m_lang = locale ? locale->locale() : QStringLiteral("en");
    m_chinese = ShareLinks::chineseSet(auth && auth->isChinaShare(), m_lang);
    const AppStrings s(m_lang);

    m_title->setFont(Fonts::font(Fonts::poppins(), 16, QFont::Bold));
    m_hint->setText(s.t(m_chinese ? QStringLiteral("share.hint.cn") : QStringLiteral("share.hint.intl")));
    m_hint->setFont(Fonts::font(Fonts::poppins(), 12));
    m_qrCaption->setText(s.t(QStringLiteral("share.qr")));
    m_qrCaption->setFont(Fonts::font(Fonts::poppins(), 12));
    // The QR code and its caption belong to the Chinese set alone.
    m_qrBlock->setVisible(m_chinese);

    QPalette pal = palette();
    // One palette copy serves twice: the title takes it with the normal ink, then the role is
    // changed for the hint and the caption.
    pal.setColor(QPalette::WindowText, ClmColors::fg);
    m_title->setPalette(pal);
    pal.setColor(QPalette::WindowText, ClmColors::muted);
    m_hint->setPalette(pal);
    m_qrCaption->setPalette(pal);

    const QStringList shown = shownTargets();
    // The shared ids occur twice here, and the second pass simply sets the same values again.
    // Every id has a chip, because the constructor built them from these same two lists; that is
    // why the lookup below goes unchecked.
    QList<ShareLinks::Target> all = ShareLinks::targets(true) + ShareLinks::targets(false);
    for (const ShareLinks::Target &target : all) {
        ClmButton *chip = m_chips.value(target.id);
        const QString label = target.literal ? target.label : s.t(target.label);
        chip->setText(label);
        chip->setAccessibleName(label);
        chip->setTextFont(Fonts::font(Fonts::poppins(), 13, QFont::Medium));
        chip->setColor(ClmColors::fg);
        chip->setFill(Painting::withAlpha(ClmColors::fg, 0.08));
        chip->setVisible(shown.contains(target.id));
    }
    // Chips of the other set follow the shown ones in the layout; keep the
    // shown ones in their order by moving them to the end in turn.
    auto *flow = static_cast<FlowLayout *>(m_chipRow->layout());
    // In creation order "poster" and "copy" stand before "x". Moving each shown chip to the end in
    // turn puts them last again for the international set.
    for (const QString &id : shown) {
        ClmButton *chip = m_chips.value(id);
        flow->removeWidget(chip);
        flow->addWidget(chip);
    }
    int natural = 0;
    for (const QString &id : shown)
        natural += m_chips.value(id)->sizeHint().width() + kChipGap;
    // Three chips 80 wide add up to 3 * 88 = 264; dropping the gap after the last one and adding 2
    // spare pixels gives 258. A wider maximum would leave the chips off centre in the row.
    m_chipRow->setMaximumWidth(qMax(1, natural - kChipGap + 2));
    m_chipRow->updateGeometry();
}

// Carries out one target. The copy and poster branches end the sheet at once, while opening a page
// goes on in the background and closes the sheet only on success.
void TrackShareSheet::run(const ShareLinks::Target &target)
{
    switch (target.action) {
    case ShareLinks::Action::Copy:
        copy(target.toastKey);
        return;
    case ShareLinks::Action::OpenPage:
        // The coroutine gets a guarded pointer and its own copy of the address, because the sheet
        // may be closed before the browser call returns.
        fireAndForget(openPage(QPointer<TrackShareSheet>(this), ShareLinks::pageUrl(target.id, m_base, m_track)));
        return;
    case ShareLinks::Action::Poster:
        // The poster is not opened from here: the result tells showTrackShareSheet to do it once
        // this sheet has gone.
        if (BottomSheet *sheet = BottomSheet::of(this))
            sheet->close(QString::fromLatin1(kPosterResult));
        return;
    }
}

void TrackShareSheet::copy(const QString &toastKey)
{
    Clipboard::setText(ShareLinks::clipboardText(m_base, m_track));
    // Text and host are fetched before closing, while this widget is still in place to supply the
    // language and to find the host. The message then appears after the sheet has been told to
    // close.
    const QString toast = AppStrings(m_lang).t(toastKey);
    QPointer<SnackBarHost> host = SnackBarHost::of(this);
    if (BottomSheet *sheet = BottomSheet::of(this))
        sheet->close();
    if (host)
        host->showMessage(toast);
}

QCoro::Task<> TrackShareSheet::openPage(QPointer<TrackShareSheet> self, QString url)
{
    // Only the https pages built here are handed to the browser.
    if (!url.startsWith(QLatin1String("https://")))
        co_return;
    const bool opened = co_await openExternalUrl(url);
    // The wait may outlast the sheet, so nothing of it is touched until this check has passed.
    if (!Navigator::stillShown(self))
        co_return;
    if (opened) {
        if (BottomSheet *sheet = BottomSheet::of(self.data()))
            sheet->close();
        co_return;
    }
    // On failure the sheet stays open, leaving the other targets within reach.
    SnackBarHost::showText(self.data(), AppStrings(self->m_lang).t(QStringLiteral("share.open_failed")));
}

// Sizes and shows the sheet, then follows it with the poster if that was the result. The track is
// held by value because it is needed again after the wait.
QCoro::Task<> showTrackShareSheet(QWidget *context, Track track)
{
    if (!context)
        co_return;
    // The page that asked may be destroyed while the sheet is open, so it is tracked and tested
    // before the poster uses it.
    QPointer<QWidget> keep(context);
    auto *content = new TrackShareSheet(track);
    BottomSheet::Options options;
    options.background = ClmColors::elevated;
    options.radius = 20;
    // Without a window the sizes fall back to 600 by 900, and the floor of 1 keeps the division
    // below away from zero.
    const int windowHeight = context->window() ? qMax(1, context->window()->height()) : 600;
    const int windowWidth = context->window() ? qMax(1, context->window()->width()) : 900;
    // The chips wrap: the height is the one at the sheet's width.
    const int natural = content->hasHeightForWidth() ? content->heightForWidth(windowWidth) : content->sizeHint().height();
    const int wanted = natural + 60;
    // On a short window the content scrolls inside the sheet.
    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of the content here and turns its background fill on, which
    // the next line undoes so the sheet's colour shows through.
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    // A content height of 500 wants 560, which is 0.7 of a window 800 high. At a window height of
    // 500 the ratio is 1.12, so it is held at 0.9 and the rest scrolls.
    options.heightFactor = qBound(0.3, double(wanted) / windowHeight, 0.9);
    const QVariant result = co_await BottomSheet::showModal(context, scroll, options);
    if (result.toString() == QLatin1String(TrackShareSheet::kPosterResult) && keep)
        co_await showLyricsPoster(keep.data(), track);
}
