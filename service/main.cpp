#include "ServiceMain.h"
#include "TessalService.h"

#include <QtGlobal>

int main(int argc, char **argv)
{
    keepMemoryPrivate();
    // Qt's own event dispatcher instead of GLib's: the service has no GUI to
    // share a GLib loop with, and every command and request of its servers
    // costs about half as much in the plain poll() loop.
    qputenv("QT_NO_GLIB", "1");
    TessalService service(argc, argv);
    return runGuarded([&service] { return service.exec(); });
}
