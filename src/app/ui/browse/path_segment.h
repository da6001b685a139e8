#pragma once
#include <QString>

#include <optional>

// An id from a backend reply as one segment of a URL path: encoded whole
// ("/", "?", "#", "%" and spaces too), so it adds no step, query or fragment
// to the request. "", "." and ".." are no id (nullopt): a URL resolves them
// as steps of the path, and decodes "%2E" back into a dot first.
std::optional<QString> pathSegment(const QString &id);
