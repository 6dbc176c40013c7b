#include "IDesktop.h"

#include "LinuxDesktop.h"

#include <QCoreApplication>

IDesktop *IDesktop::instance()
{
    // Process-wide, as the client core's (client/core/ProcessWide.h): made
    // on first use, after the application exists (it needs its folder);
    // never destroyed.
    static IDesktop *s_pInstance = new LinuxDesktop(QCoreApplication::applicationDirPath());
    return s_pInstance;
}
