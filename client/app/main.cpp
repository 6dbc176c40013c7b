// TessalClient: the desktop client of the TESSAL suite.
#include "ClientStartup.h"
#include "IDesktop.h"
#include "PptpAccount.h"
#include "ProcessWide.h"
#include "StandardMessageBox.h"
#include "TessalResources.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // TessalClient --set-pptp-account <user>: needs no display.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (PptpAccount::requested(args))
        return PptpAccount::run(args, stdin, stderr);

    // Images and the font alias, before the first font is resolved.
    TessalResources::init();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    ProcessWide::create();

    ClientStartup startup(*IDesktop::instance(), *StandardMessageBox::instance());
    if (startup.endsBeforeLogin())
        return 0;
    return startup.run();
}
