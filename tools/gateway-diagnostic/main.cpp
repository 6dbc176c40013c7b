/*
 * Creates the Qt application, shows the single diagnostic window and returns the event loop's exit
 * code.
 */
#include "GatewayDiagnosticWindow.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    GatewayDiagnosticWindow window;
    window.setWindowTitle(QStringLiteral("Tessal Gateway Diagnostic") + QStringLiteral(" - ")
                          + QStringLiteral("Unversioned directory"));
    window.show();
    return app.exec();
}
