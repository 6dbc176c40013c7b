#include "TessalService.h"

#include <QDebug>

#include <exception>

int main(int argc, char **argv)
{
    TessalService service(argc, argv);
    try {
        return service.exec();
    } catch (const std::exception &e) {
        qDebug() << "Caugth exception: " << e.what();
        return 0;
    }
}
