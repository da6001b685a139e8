/*
 * Builds the tools page and runs its jobs as coroutines. A card click starts a static coroutine
 * that asks its questions one after another, then hands a filled job to a shared runner, which
 * tries the local engine first and the backend second; the web download has its own run, backend
 * only. Page state lives in a few flags and a status text, and one sync step copies them into the
 * widgets. The coroutines hold the page through a guarded pointer, because it may be destroyed at
 * any suspension; what a run needs from the page is read before its work begins.
 */
#include "ui/local/media_tools_screen.h"

#include "domain/api/api_client.h"
#include "domain/media/media_tools.h"
#include "platform/app_scope.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/platform_dirs.h"
#include "platform/scheduler.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/file_pickers.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/ink.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/local/media_effects_dialog.h"
#include "ui/local/media_result_opener.h"
#include "ui/local/media_tool_card.h"
#include "ui/local/media_tool_dialogs.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/page_title_bar.h"
#include "ui/widgets/progress_ring.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Upper limit for the tools column. The 1:100:1 stretches give it nearly all the width until it
// reaches this limit, then centre it: a 1000 px content leaves 968 inside the margins, the column
// stops at 640 and each side gets 164.
constexpr int kColumnWidth = 640;

const QString kIntro = QStringLiteral(
    "Convert audio & video, capture frames, enhance video, or download media from the web. Runs on-device when ffmpeg "
    "is installed; otherwise the server handles it.");
// Thrown in runConversion when the local run yields nothing and the backend was not found
// available.
const QString kNoEngine = QStringLiteral("No local ffmpeg and server has none installed.");

// The text a failure carries, without the kind in front of it: what ffmpeg
// wrote, the backend's detail, or the transport's description.
QString failureText(std::exception_ptr error)
{
    // Rethrowing is the way to get the type back out of an exception_ptr. AppError comes first so
    // that its message() is used; the last branch takes whatever is not a std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.message();
    } catch (const std::exception &e) {
        // what() is a plain byte string, read here in the system's local encoding.
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return errorText(error);
    }
}
} // namespace

// Creates the widgets first and calls sync() and probe() last, since both rely on the labels and
// cards being there.
MediaToolsScreen::MediaToolsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MediaToolsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    const PageTitleBar bar = PageTitleBar::make(this, QStringLiteral("Media Tools"));
    m_back = bar.back;
    m_title = bar.title;
    outer->addLayout(bar.row);

    // While a tool runs: only the ring and "Working…".
    m_busyView = new QWidget(this);
    m_busyView->setObjectName(QStringLiteral("mediaToolsBusy"));
    auto *busy = new QVBoxLayout(m_busyView);
    busy->addStretch(1);
    auto *ring = new ProgressRing(m_busyView);
    busy->addWidget(ring, 0, Qt::AlignHCenter);
    busy->addSpacing(12);
    m_working = new PlainLabel(QStringLiteral("Working…"), m_busyView);
    m_working->setObjectName(QStringLiteral("workingLabel"));
    m_working->setAlignment(Qt::AlignHCenter);
    busy->addWidget(m_working, 0, Qt::AlignHCenter);
    busy->addStretch(1);
    outer->addWidget(m_busyView, 1);

    // Otherwise: the tools in a scrolling column.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("mediaToolsScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent: setWidget() below hands its ownership to the scroll area.
    auto *content = new QWidget();
    content->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 8, 16, 24);
    m_toolsView = new QWidget(content);
    m_toolsView->setObjectName(QStringLiteral("mediaToolsList"));
    m_toolsView->setMaximumWidth(kColumnWidth);
    centre->addStretch(1);
    centre->addWidget(m_toolsView, 100);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(m_toolsView);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_intro = new PlainLabel(kIntro, m_toolsView);
    m_intro->setObjectName(QStringLiteral("introLabel"));
    m_intro->setWordWrap(true);
    m_intro->setFont(Fonts::font(Fonts::text(), 13));
    column->addWidget(m_intro);
    m_engine = new PlainLabel(m_toolsView);
    m_engine->setObjectName(QStringLiteral("engineLabel"));
    m_engine->setWordWrap(true);
    m_engine->setFont(Fonts::font(Fonts::text(), 13, QFont::DemiBold));
    column->addWidget(m_engine);
    m_statusLabel = new PlainLabel(m_toolsView);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setFont(Fonts::font(Fonts::text(), 13));
    column->addWidget(m_statusLabel);

    struct CardSpec {
        Icons::Name icon;
        QString title;
        QString subtitle;
        // A plain function pointer is enough because the tools are static members; the page
        // travels as their argument.
        QCoro::Task<> (*action)(QPointer<MediaToolsScreen>);
    };
    // The order matters: the download must stay last, because sync() enables and disables it
    // through m_cards.last().
    const QList<CardSpec> specs{
        {Icons::MusicNote, QStringLiteral("Audio conversion"),
         QStringLiteral("Convert audio files to MP3, M4A, AAC, WAV, FLAC, OGG or Opus"), &MediaToolsScreen::audioConvert},
        {Icons::Movie, QStringLiteral("Video conversion"),
         QStringLiteral("Convert videos to MP4, MKV, WEBM, MOV or AVI in one click"), &MediaToolsScreen::videoConvert},
        {Icons::Image, QStringLiteral("Video capture"), QStringLiteral("Grab a screenshot frame from a video at any time"),
         &MediaToolsScreen::videoCapture},
        {Icons::AutoAwesome, QStringLiteral("Video effects"),
         QStringLiteral("Brightness, contrast, saturation, grayscale, blur or sharpen"), &MediaToolsScreen::videoEffects},
        {Icons::Download, QStringLiteral("Download manager"),
         QStringLiteral("Download video/audio from a web page (server yt-dlp)"), &MediaToolsScreen::download},
    };
    for (const CardSpec &spec : specs) {
        auto *card = new MediaToolCard(spec.icon, spec.title, spec.subtitle, m_toolsView);
        // Copied out of the spec, since the list is gone by the time a click arrives.
        auto action = spec.action;
        connect(card, &QAbstractButton::clicked, this, [this, action]() {
            // Tested at the click, not at connect time. m_busy goes up in runConversion() and
            // download(), once the questions have been answered.
            if (!m_busy)
                start(action(QPointer<MediaToolsScreen>(this)));
        });
        column->addWidget(card);
        m_cards << card;
    }
    column->addStretch(1);
    m_scroll->setWidget(content);
    // setWidget() switches the content's background fill on, so it has to be switched off again
    // after that call. Otherwise the content would cover the colour painted in paintEvent().
    content->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The busy view and the scroll area share the space under the title with the same stretch.
    // sync() shows one of them at a time, so the visible one fills it.
    outer->addWidget(m_scroll, 1);

    QPointer<MediaToolsScreen> self(this);
    connect(m_back, &QAbstractButton::clicked, this, [self]() {
        if (self)
            Navigator::popFrom(self);
    });

    // The page also works without a client: m_api then stays null, base() is empty and token()
    // holds nothing, and the local engine can still do the conversions.
    if (AppScope *scope = AppScope::current()) {
        try {
            m_api = scope->read<ApiClient>();
        } catch (const std::exception &) {
            logSetAside(lcUi, "Looking up the backend client for the media tools");
        }
    }
    Restyle::follow(this, [this]() { restyle(); });
    restyle();
    // Shows the state before probing: "None installed" and "offline", with the download card
    // disabled. probe() calls sync() again once the answers are in.
    sync();
    start(probe(self));
}

MediaToolsScreen::~MediaToolsScreen() = default;

QStringList MediaToolsScreen::videoExtensions()
{
    return {QStringLiteral("mp4"), QStringLiteral("mkv"), QStringLiteral("webm"), QStringLiteral("mov"),
            QStringLiteral("avi"), QStringLiteral("wmv"), QStringLiteral("flv"), QStringLiteral("mpg"),
            QStringLiteral("mpeg"), QStringLiteral("ts"), QStringLiteral("m2ts")};
}

QStringList MediaToolsScreen::audioExtensions()
{
    return {QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("ogg"),
            QStringLiteral("aac"), QStringLiteral("opus"), QStringLiteral("aiff"), QStringLiteral("webm")};
}

// The local engine wins over the server, and only its presence counts, not its text. With no local
// engine, a server that has ffmpeg and no downloader, the line reads "Engine: Server ffmpeg  ·
// Server download: offline".
QString MediaToolsScreen::engineLine(const std::optional<QString> &localEngine, bool serverAvailable, bool serverDownload)
{
    const QString engine = localEngine ? QStringLiteral("Local ffmpeg")
                           : serverAvailable ? QStringLiteral("Server ffmpeg")
                                             : QStringLiteral("None installed");
    return QStringLiteral("Engine: ") + engine + QStringLiteral("  ·  Server download: ") +
           (serverDownload ? QStringLiteral("available") : QStringLiteral("offline"));
}

// Read from the state rather than the label, so it is available while the label is hidden.
QString MediaToolsScreen::statusText() const { return m_status; }
QString MediaToolsScreen::engineText() const { return m_engine->text(); }
QString MediaToolsScreen::introText() const { return m_intro->text(); }

// Paints the ground for the whole page; the scroll area's viewport and content are left unfilled
// so that it shows through.
void MediaToolsScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ClmColors::bg);
}

// Nobody awaits a task started from a click or the constructor, so an exception that escapes one
// ends here in the log. Tools report their run failures themselves, inside their own try blocks.
void MediaToolsScreen::start(QCoro::Task<> task)
{
    fireAndForget(std::move(task), [](std::exception_ptr) { logSetAside(lcUi, "A media tool"); });
}

// m_api is a guarded pointer, so this also gives an empty string after the client has been
// destroyed.
QString MediaToolsScreen::base() const { return m_api ? m_api->base() : QString(); }
std::optional<QString> MediaToolsScreen::token() const { return m_api ? m_api->token() : std::nullopt; }

// The one place where state becomes visible. Code that changes m_busy, m_status or the probed
// values must call it afterwards, and it must not run before the cards exist, as last() needs a
// non-empty list.
void MediaToolsScreen::sync()
{
    m_busyView->setVisible(m_busy);
    m_scroll->setVisible(!m_busy);
    m_engine->setText(engineLine(m_localEngine, m_serverAvailable, m_serverDownload));
    m_statusLabel->setText(m_status);
    // An empty status takes no room in the column.
    m_statusLabel->setVisible(!m_status.isEmpty());
    // Only the download needs the backend's downloader; the others fall back.
    m_cards.last()->setEnabled(m_serverDownload);
    m_cards.last()->setCursor(m_serverDownload ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Runs once at construction and again through Restyle. Label and button colours are handed over as
// values and must be set anew, while the page reads its background in paintEvent() and needs only
// a repaint.
void MediaToolsScreen::restyle()
{
    Ink::set(m_title, ClmColors::fg);
    Ink::set(m_working, ClmColors::fg);
    Ink::set(m_intro, ClmColors::mutedInk());
    Ink::set(m_engine, ClmColors::fg);
    Ink::set(m_statusLabel, ClmColors::legible(ClmColors::accent, ClmColors::bg));
    m_back->setColor(ClmColors::fg);
    for (MediaToolCard *card : std::as_const(m_cards))
        card->update();
    update();
}

// The gate for touching the page after a suspension. The setters below dereference self right
// after it, so it has to be false for a null pointer.
bool MediaToolsScreen::stillShown(const QPointer<MediaToolsScreen> &self) { return Navigator::stillShown(self); }

// Does nothing once the page is no longer shown. An empty label, the default, keeps the current
// status, so the closing setBusy(self, false) changes only the flag.
void MediaToolsScreen::setBusy(const QPointer<MediaToolsScreen> &self, bool busy, const QString &label)
{
    if (!stillShown(self))
        return;
    self->m_busy = busy;
    if (!label.isEmpty())
        self->m_status = label;
    self->sync();
}

void MediaToolsScreen::setStatus(const QPointer<MediaToolsScreen> &self, const QString &status)
{
    if (!stillShown(self))
        return;
    self->m_status = status;
    self->sync();
}

void MediaToolsScreen::snack(const QPointer<MediaToolsScreen> &self, const QString &text)
{
    if (stillShown(self))
        SnackBarHost::showText(self, text);
}

// Runs even when the page has been left; only the fallback message depends on it. A false result
// and an exception are treated alike: the full path is shown so the file can still be found.
void MediaToolsScreen::reveal(const QPointer<MediaToolsScreen> &self, const QString &path, bool inFolder)
{
    bool shown = false;
    try {
        shown = inFolder ? MediaResultOpener::showInFolder(path) : MediaResultOpener::openFile(path);
    } catch (const std::exception &) {
        logSetAside(lcUi, "Opening a media tool's result");
    }
    if (!shown)
        snack(self, QStringLiteral("Output: ") + path);
}

// Prefers the documents folder and creates it if needed; mkpath() also succeeds when the folder
// already exists. An empty path or a failed creation leads to the temporary folder.
QString MediaToolsScreen::outputDir()
{
    const QString documents = PlatformDirs::documents();
    if (!documents.isEmpty() && QDir().mkpath(documents))
        return documents;
    const QString temp = PlatformDirs::temp();
    QDir().mkpath(temp);
    return temp;
}

// Gives nothing for a page that was left, a cancelled picker or an empty path, and uses just the
// first file of a selection. It does not look at the page again after the picker closes, so
// callers check stillShown() themselves.
QCoro::Task<std::optional<QString>> MediaToolsScreen::pickFile(QPointer<MediaToolsScreen> self, QStringList extensions)
{
    if (!stillShown(self))
        co_return std::nullopt;
    const QStringList chosen = co_await FilePickers::current().pickFiles(self, extensions);
    if (chosen.isEmpty() || chosen.first().isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

// Asks for the local engine, then for the backend's abilities, and publishes both together. If
// either call throws, m_probed stays false and the error goes to the handler in start().
QCoro::Task<> MediaToolsScreen::probe(QPointer<MediaToolsScreen> self)
{
    // self is used unchecked here: the constructor starts this coroutine and a QCoro task runs at
    // once up to its first suspension. Both values are taken before that point because the page
    // may be gone after it.
    const QString base = self->base();
    const std::optional<QString> token = self->token();
    const std::optional<QString> engine = co_await MediaTools::instance().localFfmpeg();
    const QVariantMap caps = co_await MediaTools::instance().serverCapabilities(base, token);
    if (!stillShown(self))
        co_return;
    self->m_localEngine = engine;
    // A key missing from the map gives an invalid QVariant, which toBool() turns into false, so an
    // empty answer means no server.
    self->m_serverAvailable = caps.value(QStringLiteral("available")).toBool();
    self->m_serverDownload = caps.value(QStringLiteral("download")).toBool();
    self->m_probed = true;
    self->sync();
}

// Shared by the four file tools. An empty local result means there is no local engine and leads on
// to the server; an exception from the local run does not, it goes straight to the failure
// message. input and job are taken by value so that they live in the coroutine frame across
// suspensions.
QCoro::Task<> MediaToolsScreen::runConversion(QPointer<MediaToolsScreen> self, QString input, Conversion job)
{
    // Taken now: the run goes on when the page is left.
    const QString base = self ? self->base() : QString();
    const std::optional<QString> token = self ? self->token() : std::nullopt;
    // A snapshot: a probe that finishes during the run no longer changes the choice. If the page
    // is already gone this is false, and only the local engine can deliver.
    const bool serverAvailable = self && self->m_serverAvailable;
    const QString folder = outputDir();
    setBusy(self, true, job.progress);
    try {
        const std::optional<QString> local = co_await job.local(folder);
        if (local) {
            setBusy(self, false);
            // Comes after setBusy(), replacing the progress text that the start of the run left in
            // the status.
            if (job.marksDone)
                setStatus(self, QStringLiteral("Done ✓"));
            snack(self, job.localSnack + QFileInfo(*local).fileName());
            reveal(self, *local, false);
            co_return;
        }
        // Thrown into the catch below, so that a missing engine takes the same path as any other
        // failure: log, leave the busy view, show the message with the tool's prefix.
        if (!serverAvailable)
            throw PlainError(kNoEngine);
        // The server's result arrives as one block of bytes held in memory and is written to disk
        // only when complete. The name is built from the job's prefix and extension and the
        // current time.
        const QByteArray bytes = co_await MediaTools::instance().serverConvert(base, job.backendTool, job.fields, input, token);
        const QString path = MediaTools::outputPath(folder, job.serverPrefix, job.serverExt, Scheduler::instance().nowMs());
        AtomicFile::write(path, bytes);
        setBusy(self, false);
        snack(self, job.serverSnack + QFileInfo(path).fileName());
        reveal(self, path, false);
    } catch (...) {
        // The handler must stay free of co_await, which C++ forbids inside a catch block.
        // current_exception() is also read here, while the exception is still being handled.
        logSetAside(lcUi, "A media conversion");
        setBusy(self, false);
        snack(self, job.failurePrefix + failureText(std::current_exception()));
    }
}

QCoro::Task<> MediaToolsScreen::audioConvert(QPointer<MediaToolsScreen> self)
{
    const std::optional<QString> input = co_await pickFile(self, audioExtensions());
    // The page may have been left while the picker was open, and the next question needs it as its
    // context.
    if (!input || !stillShown(self))
        co_return;
    const QStringList targets{QStringLiteral(".mp3"), QStringLiteral(".m4a"), QStringLiteral(".aac"), QStringLiteral(".wav"),
                              QStringLiteral(".flac"), QStringLiteral(".ogg"), QStringLiteral(".opus")};
    const std::optional<QString> target =
        co_await MediaToolDialogs::askChoice(self, QStringLiteral("Convert to"), targets, QStringLiteral(".mp3"));
    // No stillShown() test after the last question: runConversion() accepts a null self.
    if (!target)
        co_return;
    Conversion job;
    job.progress = QStringLiteral("Converting audio…");
    job.backendTool = QStringLiteral("audio-convert");
    // The target keeps its dot everywhere: ".flac" is sent as the form field, becomes the
    // extension of the server's result and is passed to convertAudio().
    job.fields.append({QStringLiteral("target"), *target});
    job.serverPrefix = QStringLiteral("convert_");
    job.serverExt = *target;
    job.localSnack = QStringLiteral("Converted → ");
    job.serverSnack = QStringLiteral("Converted (server) → ");
    job.failurePrefix = QStringLiteral("Audio convert failed: ");
    job.marksDone = true;
    const QString in = *input;
    const QString ext = *target;
    // Captures copies, as the call happens later, inside runConversion(). The job describes the
    // same work twice: fields for the server, this lambda for the local engine.
    job.local = [in, ext](QString folder) { return MediaTools::instance().convertAudio(in, folder, ext); };
    co_await runConversion(self, *input, std::move(job));
}

QCoro::Task<> MediaToolsScreen::videoConvert(QPointer<MediaToolsScreen> self)
{
    const std::optional<QString> input = co_await pickFile(self, videoExtensions());
    if (!input || !stillShown(self))
        co_return;
    const QStringList targets{QStringLiteral(".mp4"), QStringLiteral(".mkv"), QStringLiteral(".webm"), QStringLiteral(".mov"),
                              QStringLiteral(".avi")};
    const std::optional<QString> target =
        co_await MediaToolDialogs::askChoice(self, QStringLiteral("Convert video to"), targets, QStringLiteral(".mp4"));
    // Checked here as well because another question follows.
    if (!target || !stillShown(self))
        co_return;
    const QStringList qualities{QStringLiteral("high"), QStringLiteral("medium"), QStringLiteral("low")};
    const std::optional<QString> quality =
        co_await MediaToolDialogs::askChoice(self, QStringLiteral("Quality"), qualities, QStringLiteral("medium"));
    if (!quality)
        co_return;
    // marksDone keeps its default, so a finished local video conversion leaves the status text
    // alone and reports through the snack bar.
    Conversion job;
    job.progress = QStringLiteral("Converting video…");
    job.backendTool = QStringLiteral("video-convert");
    job.fields.append({QStringLiteral("target"), *target});
    job.fields.append({QStringLiteral("quality"), *quality});
    job.serverPrefix = QStringLiteral("convert_");
    job.serverExt = *target;
    job.localSnack = QStringLiteral("Converted → ");
    job.serverSnack = QStringLiteral("Converted (server) → ");
    job.failurePrefix = QStringLiteral("Video convert failed: ");
    const QString in = *input;
    const QString ext = *target;
    const QString q = *quality;
    // Quality goes before the extension. All four arguments are strings, so the compiler would not
    // notice a swap.
    job.local = [in, ext, q](QString folder) { return MediaTools::instance().convertVideo(in, folder, q, ext); };
    co_await runConversion(self, *input, std::move(job));
}

QCoro::Task<> MediaToolsScreen::videoCapture(QPointer<MediaToolsScreen> self)
{
    const std::optional<QString> input = co_await pickFile(self, videoExtensions());
    if (!input || !stillShown(self))
        co_return;
    const std::optional<qint64> ms = co_await MediaToolDialogs::askMilliseconds(self);
    // A time of 0 is a valid answer, the first frame; only an empty optional ends the tool.
    if (!ms || !stillShown(self))
        co_return;
    const QStringList formats{QStringLiteral("PNG"), QStringLiteral("JPEG")};
    const std::optional<QString> format =
        co_await MediaToolDialogs::askChoice(self, QStringLiteral("Capture as"), formats, QStringLiteral("PNG"));
    // Dismissing the choice keeps the default, PNG.
    const bool jpeg = format && *format == QLatin1String("JPEG");
    Conversion job;
    job.progress = QStringLiteral("Capturing frame…");
    job.backendTool = QStringLiteral("video-capture");
    // Sent as whole milliseconds in decimal: "1.5" typed in the dialog becomes 1500 and is sent as
    // "1500".
    job.fields.append({QStringLiteral("time_ms"), QString::number(*ms)});
    // One flag decides the MIME type, the file extension and the local call, which keeps the three
    // in step: JPEG gives image/jpeg and .jpg.
    job.fields.append({QStringLiteral("mime"), jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("image/png")});
    job.serverPrefix = QStringLiteral("capture_");
    job.serverExt = jpeg ? QStringLiteral(".jpg") : QStringLiteral(".png");
    job.localSnack = QStringLiteral("Frame saved → ");
    job.serverSnack = QStringLiteral("Frame saved (server) → ");
    job.failurePrefix = QStringLiteral("Capture failed: ");
    const QString in = *input;
    const qint64 at = *ms;
    job.local = [in, jpeg, at](QString folder) { return MediaTools::instance().captureFrame(jpeg, in, folder, at); };
    co_await runConversion(self, *input, std::move(job));
}

QCoro::Task<> MediaToolsScreen::videoEffects(QPointer<MediaToolsScreen> self)
{
    const std::optional<QString> input = co_await pickFile(self, videoExtensions());
    if (!input || !stillShown(self))
        co_return;
    const std::optional<QVariantMap> effects = co_await MediaEffectsDialog::ask(self);
    if (!effects)
        co_return;
    Conversion job;
    job.progress = QStringLiteral("Applying video effects…");
    job.backendTool = QStringLiteral("video-effects");
    // The server gets the effects as form fields, the local engine gets the map itself; both come
    // from the same answer.
    job.fields = MediaEffectsDialog::formFields(*effects);
    job.serverPrefix = QStringLiteral("fx_");
    // Fixed, whatever container the input had.
    job.serverExt = QStringLiteral(".mp4");
    job.localSnack = QStringLiteral("Effects applied → ");
    job.serverSnack = QStringLiteral("Effects applied (server) → ");
    job.failurePrefix = QStringLiteral("Video effects failed: ");
    const QString in = *input;
    const QVariantMap fx = *effects;
    job.local = [in, fx](QString folder) { return MediaTools::instance().applyEffects(fx, in, folder); };
    co_await runConversion(self, *input, std::move(job));
}

QCoro::Task<> MediaToolsScreen::download(QPointer<MediaToolsScreen> self)
{
    // The card is disabled without a server downloader, and the flag is tested here too, as this
    // tool has no local fallback.
    if (!stillShown(self) || !self->m_serverDownload)
        co_return;
    const std::optional<QString> url = co_await MediaToolDialogs::askUrl(self);
    if (!url || !stillShown(self))
        co_return;
    const QStringList kinds{QStringLiteral("Video"), QStringLiteral("Audio (MP3)")};
    const std::optional<QString> saveAs =
        co_await MediaToolDialogs::askChoice(self, QStringLiteral("Save as"), kinds, QStringLiteral("Video"));
    // Dismissing this question does not cancel: it means video.
    const bool preferAudio = saveAs && *saveAs == QLatin1String("Audio (MP3)");
    // self may have become null during the last question, hence the tests; the download then goes
    // on with an empty base and no token.
    const QString base = self ? self->base() : QString();
    const std::optional<QString> token = self ? self->token() : std::nullopt;
    const QString folder = outputDir();
    setBusy(self, true, QStringLiteral("Downloading from web… (large files take a while)"));
    // The name is fixed before the download starts and carries the time in milliseconds, for
    // example download_1700000000000.download. The ending is the same for video and audio.
    const QString path = folder + QStringLiteral("/download_") + QString::number(Scheduler::instance().nowMs()) +
                         QStringLiteral(".download");
    try {
        co_await MediaTools::instance().downloadFromWeb(base, path, preferAudio, token, *url);
        // Created after the download has ended, so it describes the finished file. A missing file
        // and one of zero bytes are both turned into a failure, even though the call itself did
        // not throw.
        const QFileInfo written(path);
        if (!written.exists() || written.size() == 0)
            throw PlainError(QStringLiteral("Download produced an empty file."));
        setBusy(self, false);
        snack(self, QStringLiteral("Downloaded → ") + written.fileName());
        // Shows the folder instead of opening the file.
        reveal(self, path, true);
    } catch (...) {
        logSetAside(lcUi, "A web download");
        setBusy(self, false);
        snack(self, QStringLiteral("Download failed: ") + failureText(std::current_exception()));
    }
}
