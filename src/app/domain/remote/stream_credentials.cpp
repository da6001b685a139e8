#include "domain/remote/stream_credentials.h"

void StreamCredentials::remember(const QString &, const QString &, const std::optional<QString> &) {}

void StreamCredentials::forget(const QString &) {}

QString StreamCredentials::forEngine(const QString &url) { return url; }
