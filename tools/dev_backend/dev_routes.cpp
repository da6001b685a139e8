/*
 * Collects the route groups' installers as they register, then runs them in name order.
 */
#include "dev_routes.h"

#include <QList>
#include <QPair>
#include <algorithm>

namespace {
QList<QPair<const char *, DevRoutes::Installer>> &registry()
{
    // Built on first use, so add() works during static initialisation, whichever file runs first.
    static QList<QPair<const char *, DevRoutes::Installer>> list;
    return list;
}
} // namespace

bool DevRoutes::add(const char *name, Installer installer)
{
    registry().append({name, installer});
    return true;
}

void DevRoutes::installAll(FakeBackend &backend, DevCatalogue &catalogue)
{
    auto list = registry();
    // Registration order across files is unspecified; sorting fixes it.
    std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return qstrcmp(a.first, b.first) < 0; });
    for (const auto &[name, installer] : list)
        installer(backend, catalogue);
}
