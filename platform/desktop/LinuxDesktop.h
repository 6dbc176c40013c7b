#pragma once

#include "IDesktop.h"

// The desktop on Linux: instances counted from /proc, the maintenance tool
// TessalTool beside the installation's bin/ folder, autostart as an XDG
// autostart entry, links through the desktop's URL handler (xdg-open).
class LinuxDesktop final : public IDesktop
{
public:
    // The autostart entry's file name, under $XDG_CONFIG_HOME/autostart.
    static const QString kAutostartName;
    // The maintenance tool's name, in the parent of bin/.
    static const QString kToolName;
    // The client's own program, in bin/: what autostart starts.
    static const QString kClientName;

    // p_sBinFolder: the installation's bin/ folder; p_iToolTimeoutMs: how
    // long the update check may take.
    explicit LinuxDesktop(const QString &p_sBinFolder, int p_iToolTimeoutMs = 30000);

    int countProcesses(const QString &p_sImageName) override;
    QString binFolder() const override { return m_sBinFolder; }
    QString maintenanceToolPath() const override;
    bool checkForUpdates() override;
    bool startUpdater() override;
    QString autostartFile() const override;
    bool isAutostartEnabled() const override;
    bool setAutostart(bool p_boEnabled) override;
    bool openUrl(const QUrl &p_url) override;
    bool startDetached(const QString &p_sProgram, const QStringList &p_arguments) override;

    // A path as one argument of a desktop entry's Exec= line.
    static QString execArgument(const QString &p_sPath);

private:
    QString m_sBinFolder;
    int m_iToolTimeoutMs;
};
