/*
 * Sets up a named, versioned Qt console application and returns KeyfetchCommand's result as exit
 * status.
 */
#include "KeyfetchCommand.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("keyfetch"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    return KeyfetchCommand::run(app);
}
