#include "json.h"

#include "errors.h"

#include <QLocale>
#include <QUtf8StringView>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
class Parser {
public:
    Parser(const char *begin, const char *end) : m_p(begin), m_end(end) {}

    std::optional<JsonValue> document()
    {
        skipSpace();
        JsonValue v = value(0);
        if (m_failed)
            return std::nullopt;
        skipSpace();
        if (m_p != m_end)
            return std::nullopt;
        return v;
    }

private:
    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    JsonValue fail()
    {
        m_failed = true;
        return JsonValue();
    }

    bool literal(const char *word)
    {
        const size_t n = std::strlen(word);
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    JsonValue value(int depth)
    {
        if (depth > Json::kMaxDepth || m_p >= m_end)
            return fail();
        switch (*m_p) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"': {
            QString s;
            return string(s) ? JsonValue(s) : fail();
        }
        case 't':
            return literal("true") ? JsonValue(true) : fail();
        case 'f':
            return literal("false") ? JsonValue(false) : fail();
        case 'n':
            return literal("null") ? JsonValue(nullptr) : fail();
        default:
            return number();
        }
    }

    JsonValue object(int depth)
    {
        ++m_p; // {
        JsonMap map;
        skipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return map;
        }
        while (true) {
            skipSpace();
            QString key;
            if (m_p >= m_end || *m_p != '"' || !string(key))
                return fail();
            skipSpace();
            if (m_p >= m_end || *m_p != ':')
                return fail();
            ++m_p;
            skipSpace();
            JsonValue v = value(depth + 1);
            if (m_failed)
                return JsonValue();
            map.insert(key, v); // a repeated key: the last one wins
            skipSpace();
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            if (m_p < m_end && *m_p == '}') {
                ++m_p;
                return map;
            }
            return fail();
        }
    }

    JsonValue array(int depth)
    {
        ++m_p; // [
        JsonList list;
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return list;
        }
        while (true) {
            skipSpace();
            JsonValue v = value(depth + 1);
            if (m_failed)
                return JsonValue();
            list.append(v);
            skipSpace();
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            if (m_p < m_end && *m_p == ']') {
                ++m_p;
                return list;
            }
            return fail();
        }
    }

    bool string(QString &out) { return Json::readString(m_p, m_end, out); }

    JsonValue number()
    {
        const char *start = m_p;
        bool real = false;
        if (!Json::scanNumber(m_p, m_end, real))
            return fail();
        const QByteArray text(start, m_p - start);
        bool ok = false;
        if (!real) {
            const qint64 whole = text.toLongLong(&ok);
            if (ok)
                return JsonValue(whole);
        }
        const double d = text.toDouble(&ok);
        if (!ok && !std::isinf(d))
            return fail();
        return JsonValue(d);
    }

    const char *m_p;
    const char *m_end;
    bool m_failed = false;
};

void writeString(QByteArray &out, const QString &s)
{
    // Escaping works on the UTF-8 bytes: every byte of a multi-byte sequence
    // is 0x80 or above, so only ASCII needs a look.
    const QByteArray utf8 = s.toUtf8();
    out.append('"');
    for (char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
                out.append(buf);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

QByteArray realText(double d)
{
    QByteArray s = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    if (!s.contains('.') && !s.contains('e') && !s.contains("inf") && !s.contains("nan"))
        s.append(".0");
    return s;
}

void writeValue(QByteArray &out, const JsonValue &v)
{
    if (v.isInteger()) {
        out.append(QByteArray::number(v.toInteger()));
    } else if (v.isDouble()) {
        const double d = v.toDouble();
        out.append(std::isfinite(d) ? realText(d) : QByteArray("null"));
    } else if (v.isBool()) {
        out.append(v.toBool() ? "true" : "false");
    } else if (v.isString()) {
        writeString(out, v.toString());
    } else if (v.isByteArray()) {
        writeString(out, QString::fromLatin1(v.toByteArray().toBase64()));
    } else if (v.isArray()) {
        out.append('[');
        bool first = true;
        for (const JsonValue &item : v.toArray()) {
            if (!first)
                out.append(',');
            first = false;
            writeValue(out, item);
        }
        out.append(']');
    } else if (v.isMap()) {
        out.append('{');
        bool first = true;
        const JsonMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (!first)
                out.append(',');
            first = false;
            writeString(out, it.key().isString() ? it.key().toString() : Json::textForm(it.key()));
            out.append(':');
            writeValue(out, it.value());
        }
        out.append('}');
    } else {
        out.append("null");
    }
}
} // namespace

std::optional<JsonValue> Json::parse(const QByteArray &text, qsizetype maxBytes)
{
    if (text.size() > maxBytes)
        return std::nullopt;
    Parser parser(text.constData(), text.constData() + text.size());
    return parser.document();
}

QByteArray Json::write(const JsonValue &value)
{
    QByteArray out;
    writeValue(out, value);
    return out;
}

QString Json::textForm(const JsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isInteger())
        return QString::number(value.toInteger());
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::isnan(d))
            return QStringLiteral("NaN");
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        return QString::fromLatin1(realText(d));
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isArray() || value.isMap())
        return QString::fromUtf8(Json::write(value));
    return QStringLiteral("null");
}

namespace {
[[noreturn]] void wrongType(const QString &key, const char *expected, const JsonValue &value)
{
    if (value.isUndefined())
        throw TypeError(QStringLiteral("missing required field \"%1\"").arg(key));
    const char *got = value.isNull() ? "null"
                      : value.isBool() ? "bool"
                      : value.isInteger() ? "integer"
                      : value.isDouble() ? "real"
                      : value.isString() ? "string"
                      : value.isArray() ? "list"
                      : value.isMap() ? "map"
                                      : "other";
    throw TypeError(QStringLiteral("field \"%1\": expected %2, got %3").arg(key, QLatin1String(expected), QLatin1String(got)));
}
} // namespace

qint64 Json::requireInt(const JsonMap &map, const QString &key)
{
    const JsonValue v = map.value(key);
    if (!v.isInteger())
        wrongType(key, "integer", v);
    return v.toInteger();
}

QString Json::requireString(const JsonMap &map, const QString &key)
{
    const JsonValue v = map.value(key);
    if (!v.isString())
        wrongType(key, "string", v);
    return v.toString();
}

JsonMap Json::requireMap(const JsonMap &map, const QString &key)
{
    const JsonValue v = map.value(key);
    if (!v.isMap())
        wrongType(key, "map", v);
    return v.toMap();
}

std::optional<QString> Json::optionalString(const JsonMap &map, const QString &key)
{
    const JsonValue v = map.value(key);
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isString())
        wrongType(key, "string", v);
    return v.toString();
}

std::optional<qint64> Json::optionalInt(const JsonMap &map, const QString &key)
{
    const JsonValue v = map.value(key);
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isInteger())
        wrongType(key, "integer", v);
    return v.toInteger();
}

std::optional<qint64> Json::optionalTruncated(const JsonMap &map, const QString &key)
{
    const JsonValue v = map.value(key);
    if (isAbsent(v))
        return std::nullopt;
    if (v.isInteger())
        return v.toInteger();
    if (!v.isDouble())
        wrongType(key, "number", v);
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        wrongType(key, "number in range", v);
    return qint64(std::trunc(d));
}

std::optional<bool> Json::optionalBool(const JsonMap &map, const QString &key)
{
    const JsonValue v = map.value(key);
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isBool())
        wrongType(key, "bool", v);
    return v.toBool();
}

namespace {
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

bool Json::scanNumber(const char *&p, const char *end, bool &real)
{
    real = false;
    auto digits = [&]() {
        const char *from = p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        return p > from;
    };
    if (p < end && *p == '-')
        ++p;
    if (p >= end)
        return false;
    if (*p == '0')
        ++p;
    else if (*p < '1' || *p > '9' || !digits())
        return false;
    if (p < end && *p == '.') {
        real = true;
        ++p;
        if (!digits())
            return false;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        real = true;
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (!digits())
            return false;
    }
    return true;
}

bool Json::readString(const char *&p, const char *end, QString &out, bool *canonical)
{
    ++p; // opening quote
    const char *run = p;
    auto flush = [&]() {
        if (p > run) {
            if (canonical && *canonical && !QUtf8StringView(run, p - run).isValidUtf8())
                *canonical = false;
            out.append(QString::fromUtf8(run, p - run));
        }
    };
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') {
            flush();
            ++p;
            return true;
        }
        if (c < 0x20)
            return false;
        if (c != '\\') {
            ++p;
            continue;
        }
        flush();
        ++p;
        if (p >= end)
            return false;
        const char e = *p++;
        switch (e) {
        case '"': out.append(QLatin1Char('"')); break;
        case '\\': out.append(QLatin1Char('\\')); break;
        case '/': out.append(QLatin1Char('/')); break;
        case 'b': out.append(QLatin1Char('\b')); break;
        case 'f': out.append(QLatin1Char('\f')); break;
        case 'n': out.append(QLatin1Char('\n')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        case 'u': {
            if (end - p < 4)
                return false;
            int v = 0;
            for (int i = 0; i < 4; ++i) {
                const int h = hexDigit(p[i]);
                if (h < 0)
                    return false;
                v = v * 16 + h;
            }
            p += 4;
            out.append(QChar(char16_t(v)));
            break;
        }
        default:
            return false;
        }
        if (canonical && e != '"' && e != '\\')
            *canonical = false;
        run = p;
    }
    return false;
}
