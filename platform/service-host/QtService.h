#pragma once

#include "QtServiceBase.h"

#include <QCoreApplication>

// Binds the wrapper to an application type: the application is made from the
// command line when the service runs, and its event loop is the service's.
template <typename Application>
class QtService : public QtServiceBase
{
public:
    QtService(int argc, char **argv, const QString &name)
        : QtServiceBase(argc, argv, name)
    {
    }
    ~QtService() override { delete m_pApp; }

protected:
    Application *application() const { return m_pApp; }

    void createApplication(int &argc, char **argv) override
    {
        m_pApp = new Application(argc, argv);
    }
    int executeApplication() override { return Application::exec(); }
    void quitApplication() override { Application::quit(); }

private:
    Application *m_pApp = nullptr;
};
