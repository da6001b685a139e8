/*
 * Classifies a path or typed text by comparing its lower-cased extension with fixed tables,
 * without asking whether the file exists. The tables become hash sets on first use, and the path
 * checks look up in them what localPathExtension cuts from the last component. isPlayableUri tries
 * the scheme table first and falls back to the path check, so a URL with a listed scheme passes
 * whatever its ending.
 */
#include "domain/local/local_file_access.h"

#include <QStringList>

namespace {
QSet<QString> setOf(const char *const *names, int count)
{
    QSet<QString> set;
    set.reserve(count);
    for (int i = 0; i < count; ++i)
        set.insert(QString::fromLatin1(names[i]));
    return set;
}

// Takes N from the array's own type, so a table can gain or lose entries without a count to keep
// in step.
template<int N>
QSet<QString> setOf(const char *const (&names)[N])
{
    return setOf(names, N);
}

// Entries must be lower case and without the dot, since they are compared with what
// localPathExtension returns; MP3 would never match.
const char *const kAudio[] = {"mp3",  "wav", "flac", "aac", "m4a",  "ogg",  "oga", "opus", "wma", "ape", "aiff", "aif", "alac",
                              "ac3",  "eac3", "dts", "dtshd", "truehd", "mlp", "amr", "awb", "caf", "pcm", "raw", "tak",
                              "tta",  "wv",  "ra",   "ram", "mp2",  "mpa",  "mka", "spx",  "snd", "au",  "mid",  "midi", "kar",
                              "rmi",  "mod", "s3m",  "xm",  "it",   "mtm",  "dff", "dsf",  "m4b", "m4r", "cda",  "voc", "sln"};
const char *const kVideo[] = {"mp4", "m4v", "mkv",  "webm", "avi", "mov", "qt",  "wmv",  "asf",    "flv",  "f4v", "mpg", "mpeg",
                              "mpe", "m2v", "mpv",  "vob",  "evo", "ogv", "ogm", "ts",   "mts",    "m2ts", "tp",  "trp", "m2t",
                              "mxf", "gxf", "lxf",  "nut",  "nsv", "rm",  "rmvb", "3gp", "3g2",    "divx", "xvid", "yuv", "y4m",
                              "dv",  "drc", "iso",  "img",  "nrg", "bik", "smk", "roq",  "swf",    "flic", "fli", "flc", "rpl",
                              "wtv", "dvr-ms", "dvr", "pva", "vro", "tod", "m2p", "fil",  "jss",    "mpeg4"};
const char *const kPlaylist[] = {"m3u", "m3u8", "pls", "xspf", "asx", "wpl", "cue", "sdp"};
const char *const kSubtitle[] = {"srt", "vtt", "ass", "ssa", "sub", "sup", "smi", "sami", "ttml", "lrc"};

// Lower case, because isPlayableUri lowers the text first, and with the separator included, so
// that a name such as httpfoo does not pass for a URL.
const char *const kStreamSchemes[] = {"http://",  "https://", "rtmp://", "rtsp://", "mms://",     "udp://",      "rtp://",
                                      "file://",  "smb://",   "nfs://",  "ftp://",  "ftps://",    "sftp://",     "webdav://",
                                      "webdavs://", "dvd://", "dvdnav://", "bluray://", "dvb://"};
} // namespace

const QSet<QString> &localAudioExts()
{
    // Built once, on the first call; the language makes this initialisation thread-safe, so a scan
    // worker may call it too.
    static const QSet<QString> set = setOf(kAudio);
    return set;
}

const QSet<QString> &localVideoExts()
{
    static const QSet<QString> set = setOf(kVideo);
    return set;
}

const QSet<QString> &localPlaylistExts()
{
    static const QSet<QString> set = setOf(kPlaylist);
    return set;
}

const QSet<QString> &localSubtitleExts()
{
    static const QSet<QString> set = setOf(kSubtitle);
    return set;
}

QSet<QString> kLocalAllMediaExts()
{
    // A copy of the shared audio set: Qt detaches it at the first change, so the unions leave the
    // static set as it was.
    QSet<QString> all = localAudioExts();
    all.unite(localVideoExts());
    all.unite(localPlaylistExts());
    all.unite(localSubtitleExts());
    return all;
}

QString localPathExtension(const QString &path)
{
    // The last component, after either kind of separator.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // Without a separator slash is -1 and mid(0) keeps the whole text. Cutting first matters for
    // /a.b/track, whose only dot belongs to a folder.
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers -1 (no dot) and 0 (a name such as .mp3). A name that ends in its dot gets past this,
    // and mid() then yields an empty extension.
    if (dot <= 0)
        return QString(); // no dot, or a name that begins with its only dot
    return name.mid(dot + 1).toLower();
}

bool isLocalMediaPath(const QString &path)
{
    const QString ext = localPathExtension(path);
    if (ext.isEmpty())
        return false;
    return localAudioExts().contains(ext) || localVideoExts().contains(ext) || localPlaylistExts().contains(ext) ||
           localSubtitleExts().contains(ext);
}

bool isLocalVideoPath(const QString &path)
{
    const QString ext = localPathExtension(path);
    return !ext.isEmpty() && localVideoExts().contains(ext);
}

bool isLocalAudioPath(const QString &path)
{
    const QString ext = localPathExtension(path);
    return !ext.isEmpty() && localAudioExts().contains(ext);
}

bool isPlayableUri(const QString &text)
{
    const QString lower = text.trimmed().toLower();
    for (const char *scheme : kStreamSchemes) {
        if (lower.startsWith(QLatin1String(scheme)))
            return true;
    }
    return isLocalMediaPath(text);
}
