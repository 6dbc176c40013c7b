#include "ServiceMain.h"

#include <QDebug>

#include <exception>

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
