/*
 * Assembles the part headers of form uploads: textPart and filePart both take their header from
 * contentDisposition, which runs each name through quoted before converting it to UTF-8.
 */
#include "domain/api/multipart_form.h"

#include <QHttpPart>
#include <QNetworkRequest>

QString MultipartForm::quoted(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            continue;
        // The backslash goes in ahead of the character itself, so a"b becomes a\"b and a single
        // backslash becomes two.
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

QByteArray MultipartForm::contentDisposition(const QString &field, const std::optional<QString> &fileName)
{
    QByteArray value = "form-data; name=\"" + quoted(field).toUtf8() + '"';
    // A present but empty file name still writes the attribute; only nullopt leaves it out.
    if (fileName)
        value += "; filename=\"" + quoted(*fileName).toUtf8() + '"';
    return value;
}

QHttpPart MultipartForm::textPart(const QString &field, const QString &value)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", contentDisposition(field));
    part.setBody(value.toUtf8());
    return part;
}

QHttpPart MultipartForm::filePart(const QString &field, const QString &fileName, const QByteArray &contentType)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", contentDisposition(field, fileName));
    if (!contentType.isEmpty())
        part.setRawHeader("Content-Type", contentType);
    return part;
}
