#include "IDesktop.h"

#include "LinuxDesktop.h"

#include <QCoreApplication>
#include <QUrl>

IDesktop *IDesktop::instance()
{
    // Process-wide, as the client core's (client/core/ProcessWide.h): made
    // on first use, after the application exists (it needs its folder);
    // never destroyed.
    static IDesktop *s_pInstance = new LinuxDesktop(QCoreApplication::applicationDirPath());
    return s_pInstance;
}

bool IDesktop::isWebLink(const QUrl &p_url)
{
    const QString scheme = p_url.scheme().toLower();
    return p_url.isValid() && !p_url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
