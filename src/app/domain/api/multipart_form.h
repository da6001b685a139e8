#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

class QHttpPart;

// Builds the parts of a multipart/form-data request. Field and file names go
// into a quoted header value: quotes and backslashes are escaped and line
// breaks removed, so a name can neither end the value early nor add a header.
class MultipartForm {
public:
    // `name` made safe to stand between double quotes in a header value.
    static QString quoted(const QString &name);
    // `form-data; name="<field>"` and, when given, `; filename="<fileName>"`.
    static QByteArray contentDisposition(const QString &field, const std::optional<QString> &fileName = std::nullopt);
    // A text field.
    static QHttpPart textPart(const QString &field, const QString &value);
    // The head of a file part; the caller sets its body or body device.
    static QHttpPart filePart(const QString &field, const QString &fileName, const QByteArray &contentType);
};
