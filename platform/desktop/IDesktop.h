#pragma once

#include <QString>
#include <QStringList>

class QUrl;

// What the desktop client needs from the desktop it runs on: counting its
// own running instances, the maintenance tool beside the installation,
// starting at login, opening web links and starting programs. Programs are
// always started as a path plus an argument list, never through a shell.
class IDesktop
{
public:
    virtual ~IDesktop() = default;

    // Running processes of this user whose executable has the name p_sImageName
    // (case-sensitive; the caller counts as one when it is such a process).
    virtual int countProcesses(const QString &p_sImageName) = 0;
    // True when at least two such processes run.
    bool isAlreadyRunning(const QString &p_sImageName) { return countProcesses(p_sImageName) > 1; }

    // The folder of the client's programs (bin/); the maintenance tool lies
    // in its parent folder.
    virtual QString binFolder() const = 0;
    virtual QString maintenanceToolPath() const = 0;
    // Runs the maintenance tool with "--checkupdates" and waits up to its
    // time limit: true when it ended normally with exit code 0 and wrote
    // something to its standard output.
    virtual bool checkForUpdates() = 0;
    // Starts the maintenance tool with "--updater", detached.
    virtual bool startUpdater() = 0;

    // Starting the client when the user logs in.
    virtual QString autostartFile() const = 0;
    virtual bool isAutostartEnabled() const = 0;
    virtual bool setAutostart(bool p_boEnabled) = 0;

    // Opens an http or https link with the user's browser; any other link
    // is refused (false) and nothing is opened.
    virtual bool openUrl(const QUrl &p_url) = 0;
    // The links openUrl accepts: valid, http or https, with a host.
    static bool isWebLink(const QUrl &p_url);
    // Starts a program detached; false when it could not be started.
    virtual bool startDetached(const QString &p_sProgram, const QStringList &p_arguments) = 0;

    // The process-wide desktop of this platform, for the running client.
    static IDesktop *instance();
};
