/*
 * Restricts access to the process's memory and turns an exception that escapes the program's body
 * into an exit code.
 */
#include "ServiceMain.h"

#include <QDebug>

#include <exception>
#include <sys/prctl.h>
#include <sys/resource.h>

void keepMemoryPrivate()
{
    const rlimit none{0, 0};
    // A failure of either call is only logged; the function carries on and reports nothing to its
    // caller.
    if (::setrlimit(RLIMIT_CORE, &none) != 0)
        qWarning() << "cannot turn off core files";
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        qWarning() << "cannot make the process non-dumpable";
}

int runGuarded(const std::function<int()> &p_fnBody)
{
    try {
        return p_fnBody();
    } catch (const std::exception &e) {
        qDebug() << "Caugth exception: " << e.what();
    } catch (...) {
        qDebug() << "Caugth exception: " << "(not a standard exception)";
    }
    return kExitAfterException;
}
