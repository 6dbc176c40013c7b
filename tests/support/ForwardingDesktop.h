#pragma once

#include "IDesktop.h"

#include <QStringList>
#include <QUrl>

// A desktop that hands every call to another one; a test overrides just the
// calls it has to pin down (the process count, the links opened).
class ForwardingDesktop : public IDesktop
{
public:
    explicit ForwardingDesktop(IDesktop &p_real) : m_real(p_real) {}

    int countProcesses(const QString &p_sImageName) override { return m_real.countProcesses(p_sImageName); }
    QString binFolder() const override { return m_real.binFolder(); }
    QString maintenanceToolPath() const override { return m_real.maintenanceToolPath(); }
    bool checkForUpdates() override { return m_real.checkForUpdates(); }
    bool startUpdater() override { return m_real.startUpdater(); }
    QString autostartFile() const override { return m_real.autostartFile(); }
    bool isAutostartEnabled() const override { return m_real.isAutostartEnabled(); }
    bool setAutostart(bool p_boEnabled) override { return m_real.setAutostart(p_boEnabled); }
    bool openUrl(const QUrl &p_url) override { return m_real.openUrl(p_url); }
    bool startDetached(const QString &p_sProgram, const QStringList &p_arguments) override
    {
        return m_real.startDetached(p_sProgram, p_arguments);
    }

private:
    IDesktop &m_real;
};
