/*
 * Parses the index text with one forward cursor that the methods of Reader share. document() walks
 * the top-level keys and leaves the list to entries(), which passes each map to entry(); that one
 * gathers a token per field, turns them into a CacheEntry through apply() and gives it to the sink
 * at once. Malformed text returns false all the way up and ends the parse, whereas a value of the
 * wrong type costs only its own entry. A canonical flag records whether an entry's bytes can be
 * kept for the next save.
 */
#include "domain/cache/cache_index_reader.h"

#include "platform/json.h"

#include <QString>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {
// The entry keys in the order the index writes them.
enum Field { fId, fTitle, fArtistName, fAudioUrl, fKind, fBytes, fFileName, fCoverUrl, fListenCount, fLastPlayedMs, fCachedAtMs, fSource, fDurationSec, fCount, fUnknown };

// Indexed by Field, so both lists must keep the same order: key() returns the index as the field,
// and entry() checks the key order against it.
const char *const kFieldNames[fCount] = {"id", "title", "artistName", "audioUrl", "kind", "bytes", "fileName",
                                         "coverUrl", "listenCount", "lastPlayedMs", "cachedAtMs", "source", "durationSec"};

// `type` says which value member counts; a boolean or a container (`other`) stores no value, as no
// entry field takes one.
struct Token {
    enum Type { none, string, integer, real, null, boolean, other } type = none;
    QString text;
    qint64 integerValue = 0;
    double realValue = 0;
    bool canonical = true; // written exactly as the index writer writes this value
};

class Reader {
public:
    Reader(const char *begin, const char *end, const CacheIndexReader::Sink &sink) : m_p(begin), m_end(end), m_sink(sink) {}

    // Fills `out` as keys turn up, so it may be partly filled on false. Unknown keys are parsed
    // for syntax and dropped.
    bool document(CacheIndexReader::Header &out)
    {
        space();
        if (!take('{'))
            return false;
        bool seen[4] = {false, false, false, false};
        space();
        if (take('}'))
            return finish();
        while (true) {
            space();
            QString key;
            if (!string(key, nullptr))
                return false;
            space();
            if (!take(':'))
                return false;
            space();
            int which = key == QLatin1String("budgetBytes") ? 0 : key == QLatin1String("hits") ? 1 : key == QLatin1String("misses") ? 2
                        : key == QLatin1String("entries")                                                                  ? 3
                                                                                                                           : -1;
            if (which >= 0) {
                if (seen[which])
                    return false; // a repeated key: leave it to the generic reader
                seen[which] = true;
            }
            // An "entries" that is not a list falls to the last branch: it is skipped and
            // entriesListed stays false, which tells the caller the list was lost.
            if (which == 3 && peek() == '[') {
                out.entriesListed = true;
                if (!entries(out))
                    return false;
            } else if (which >= 0 && which <= 2) {
                Token t;
                if (!value(t, 0))
                    return false;
                // Numbers go out without a range check; a string, boolean or container becomes
                // null, so the key still counts as present.
                std::optional<JsonValue> &target = which == 0 ? out.budgetBytes : which == 1 ? out.hits : out.misses;
                if (t.type == Token::integer)
                    target = JsonValue(t.integerValue);
                else if (t.type == Token::real)
                    target = JsonValue(t.realValue);
                else
                    target = JsonValue(nullptr);
            } else {
                Token t;
                if (!value(t, 0))
                    return false;
            }
            space();
            if (take(','))
                continue;
            if (take('}'))
                return finish();
            return false;
        }
    }

private:
    // Only white space may follow the closing brace: "{} x" is malformed.
    bool finish()
    {
        space();
        return m_p == m_end;
    }

    char peek() const { return m_p < m_end ? *m_p : '\0'; }

    bool take(char c)
    {
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    // Skips white space; says whether there was any.
    bool space()
    {
        const char *start = m_p;
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
        return m_p != start;
    }

    // Expects the cursor on '['. An element that is not a map must still parse as a value before
    // the sink is told of it.
    bool entries(CacheIndexReader::Header &)
    {
        ++m_p; // [
        space();
        if (take(']'))
            return true;
        while (true) {
            space();
            if (peek() == '{') {
                if (!entry())
                    return false;
            } else {
                Token t;
                // Depth is 0 for a top-level value, 1 for an element of the list and 2 for an
                // entry's field, in step with the counting in skipContainer().
                if (!value(t, 1))
                    return false;
                m_sink(std::nullopt, QByteArrayView());
            }
            space();
            if (take(','))
                continue;
            return take(']');
        }
    }

    // Converts the tokens only after the closing brace, so a value of the wrong type leaves the
    // cursor past the entry and the list goes on. False means malformed text only.
    bool entry()
    {
        const char *start = m_p;
        ++m_p; // {
        // The last value of each field wins, as in a map.
        std::optional<Token> values[fCount];
        bool canonical = true;
        // Counts the keys read, which is also the field due next. With {"id":1,"id":2} the second
        // key is field 0 where 1 is due, so the entry takes 2 but is no longer canonical.
        int nextField = 0;
        canonical &= !space();
        if (!take('}')) {
            while (true) {
                canonical &= !space();
                bool keyCanonical = true;
                const int field = key(nextField, keyCanonical);
                if (field < 0)
                    return false;
                canonical &= keyCanonical && !space();
                if (!take(':'))
                    return false;
                canonical &= !space();
                Token t;
                // The few texts every index repeats are shared, not decoded again.
                if ((field == fSource || field == fKind) && peek() == '"' && common(t)) {
                } else if (!value(t, 2)) {
                    return false;
                }
                canonical &= t.canonical;
                canonical &= field == nextField;
                ++nextField;
                if (field != fUnknown)
                    values[field] = std::move(t);
                canonical &= !space();
                if (take(','))
                    continue;
                if (take('}'))
                    break;
                return false;
            }
        }
        CacheEntry e;
        for (int f = 0; f < fCount; ++f) {
            if (values[f] && !apply(e, Field(f), *values[f], canonical)) {
                m_sink(std::nullopt, QByteArrayView()); // a value of the wrong type
                return true;
            }
        }
        // Needs lastPlayedMs, so it runs after the loop: with lastPlayedMs 500 and no cachedAtMs
        // both become 500, while a cachedAtMs of 0 stays 0.
        if (!values[fCachedAtMs] || values[fCachedAtMs]->type == Token::null)
            e.cachedAtMs = e.lastPlayedMs;
        // The view points into the caller's buffer and lasts no longer than it. The count matters
        // too: an entry with just "id" and "title" is still canonical here, but nextField is 2, so
        // the view is empty.
        m_sink(std::move(e), canonical && nextField == fCount ? QByteArrayView(start, m_p - start) : QByteArrayView());
        return true;
    }

    // Reads an entry's key and returns its field (fUnknown for others), or
    // -1 for bad text. The field expected next is tried first.
    int key(int expected, bool &canonical)
    {
        const char *start = m_p + 1;
        const char *p = start;
        while (p < m_end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
            ++p;
        QByteArray decoded;
        QByteArrayView name;
        if (p < m_end && *p == '"') {
            // No escapes: the raw bytes are the name.
            name = QByteArrayView(start, p - start);
            m_p = p + 1;
        } else {
            QString text;
            if (!string(text, nullptr))
                return -1;
            canonical = false;
            decoded = text.toUtf8();
            name = decoded;
        }
        // With keys in the writer's order this one comparison is enough. `expected` runs past the
        // last field when an entry has more keys than fields, hence the range check.
        if (expected >= 0 && expected < fCount && name == QByteArrayView(kFieldNames[expected]))
            return expected;
        for (int i = 0; i < fCount; ++i)
            if (name == QByteArrayView(kFieldNames[i]))
                return i;
        return fUnknown;
    }

    // Stores one field as CacheEntry::fromJson would; false for a value of the wrong type.
    static bool apply(CacheEntry &e, Field field, Token &t, bool &canonical)
    {
        const bool absent = t.type == Token::null;
        // Null gives the fallback; a real is cut toward zero, so 3.9 gives 3 and -3.9 gives -3.
        // Both clear `canonical`.
        auto number = [&](qint64 &target, qint64 fallback) {
            canonical &= t.type == Token::integer;
            if (absent) {
                target = fallback;
                return true;
            }
            if (t.type == Token::integer) {
                target = t.integerValue;
                return true;
            }
            // The bound lies just under 2^63 (about 9.223e18), so the cast to qint64 below cannot
            // overflow.
            if (t.type != Token::real || !std::isfinite(t.realValue) || std::fabs(t.realValue) >= 9.2e18)
                return false;
            target = qint64(std::trunc(t.realValue));
            return true;
        };
        auto text = [&](QString &target, const QString &fallback) {
            canonical &= t.type == Token::string;
            if (absent) {
                target = fallback;
                return true;
            }
            if (t.type != Token::string)
                return false;
            target = std::move(t.text);
            return true;
        };
        switch (field) {
        case fId: return number(e.id, 0);
        case fTitle: return text(e.title, QString());
        case fArtistName: return text(e.artistName, QString());
        case fAudioUrl: return text(e.audioUrl, QString());
        case fKind: {
            QString kind;
            if (!text(kind, QString()))
                return false;
            // The entry holds the enum, not the name, so any other name may not come back the same
            // when written.
            canonical &= kind == QLatin1String("full") || kind == QLatin1String("intro");
            e.kind = cacheKindFromName(kind);
            return true;
        }
        case fBytes: return number(e.bytes, 0);
        case fFileName: return text(e.fileName, QString());
        case fCoverUrl:
            // Unlike in the helpers above, null leaves `canonical` alone here, so an entry without
            // a cover can keep its text.
            if (absent) {
                e.coverUrl.reset();
                return true;
            }
            if (t.type != Token::string)
                return false;
            e.coverUrl = std::move(t.text);
            return true;
        case fListenCount: return number(e.listenCount, 0);
        case fLastPlayedMs: return number(e.lastPlayedMs, 0);
        case fCachedAtMs: return number(e.cachedAtMs, 0); // when absent, filled from lastPlayedMs

        case fSource: return text(e.source, QStringLiteral("download"));
        case fDurationSec: return number(e.durationSec, 0);
        default: return true;
        }
    }

    // A string that is one of the common source and kind names, taken as a
    // shared text; false (nothing consumed) for any other.
    bool common(Token &t)
    {
        // Both arrays run in parallel: the index of a match in `raw` picks the text from `names`,
        // so change them together.
        static const QString names[] = {QStringLiteral("download"), QStringLiteral("stream"),   QStringLiteral("queue"),
                                        QStringLiteral("favorite"), QStringLiteral("predicted"), QStringLiteral("full"),
                                        QStringLiteral("intro")};
        static const char *const raw[] = {"download", "stream", "queue", "favorite", "predicted", "full", "intro"};
        const char *start = m_p + 1;
        const char *p = start;
        // The longest name, "predicted", has nine characters, so the scan gives up early on longer
        // texts.
        while (p < m_end && p - start < 10 && *p != '"' && *p != '\\')
            ++p;
        if (p >= m_end || *p != '"')
            return false;
        const QByteArrayView text(start, p - start);
        for (size_t i = 0; i < std::size(raw); ++i) {
            if (text == QByteArrayView(raw[i])) {
                t.type = Token::string;
                t.text = names[i];
                m_p = p + 1;
                return true;
            }
        }
        return false;
    }

    bool value(Token &t, int depth)
    {
        // The limit bounds the recursion through skipContainer(): nesting that is too deep fails
        // as malformed instead of using up the stack.
        if (depth > Json::kMaxDepth || m_p >= m_end)
            return false;
        switch (*m_p) {
        case '{':
        case '[':
            t.type = Token::other;
            t.canonical = false;
            return skipContainer(depth);
        case '"':
            t.type = Token::string;
            return string(t.text, &t.canonical);
        case 't':
            t.type = Token::boolean;
            t.canonical = false;
            return literal("true");
        case 'f':
            t.type = Token::boolean;
            t.canonical = false;
            return literal("false");
        case 'n':
            t.type = Token::null;
            return literal("null");
        default:
            return number(t);
        }
    }

    bool skipContainer(int depth)
    {
        const char close = *m_p == '{' ? '}' : ']';
        const bool object = close == '}';
        ++m_p;
        space();
        if (take(close))
            return true;
        while (true) {
            space();
            if (object) {
                QString key;
                if (!string(key, nullptr))
                    return false;
                space();
                if (!take(':'))
                    return false;
                space();
            }
            Token t;
            if (!value(t, depth + 1))
                return false;
            space();
            if (take(','))
                continue;
            return take(close);
        }
    }

    // The length is checked first so the compare stays within the text. In "truex" the 'x' is left
    // over, and the caller fails on it for want of a comma or closing bracket.
    bool literal(const char *word)
    {
        const size_t n = std::strlen(word);
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    // A JSON string, decoded as the generic reader decodes it. `canonical`
    // (when given) is cleared unless the text is written the way the writer
    // writes it back.
    bool string(QString &out, bool *canonical) { return Json::readString(m_p, m_end, out, canonical); }

    // Tries qint64 first, because a double would lose digits above 2^53.
    bool number(Token &t)
    {
        const char *start = m_p;
        bool real = false;
        if (!Json::scanNumber(m_p, m_end, real))
            return false;
        if (!real) {
            qint64 v = 0;
            const auto [end, error] = std::from_chars(start, m_p, v);
            if (error == std::errc() && end == m_p) {
                t.type = Token::integer;
                t.integerValue = v;
                // "-0" reads as 0 and is written back as "0".
                t.canonical = !(m_p - start == 2 && start[0] == '-' && start[1] == '0');
                return true;
            }
        }
        // Reals, and integers beyond 64 bits, as the generic reader takes them.
        bool ok = false;
        // 9223372036854775808 is one too many for qint64 and becomes a real here, which apply()
        // then refuses for its size.
        const double d = QByteArray(start, m_p - start).toDouble(&ok);
        if (!ok && !std::isinf(d))
            return false;
        t.type = Token::real;
        t.realValue = d;
        t.canonical = false;
        return true;
    }

    const char *m_p;
    const char *m_end;
    const CacheIndexReader::Sink &m_sink;
};
} // namespace

// Does not reset `header`: absent keys leave its members as they were, so pass a fresh one.
bool CacheIndexReader::read(const char *begin, const char *end, Header &header, const Sink &sink)
{
    Reader reader(begin, end, sink);
    return reader.document(header);
}
