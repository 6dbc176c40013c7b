#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QProcess;

// Runs a copy of keyfetch installed into a private prefix (<dir>/prefix/bin),
// with its own system and user settings folders, as a caller would.
class KeyfetchRunner
{
public:
    struct Result
    {
        int iExitCode = 0x7fff; // as the program returned it: -1 for 255
        QByteArray baOut;
        QByteArray baErr;
    };

    KeyfetchRunner();
    bool isValid() const { return m_bValid; }

    QString root() const { return m_dir.path(); }
    QString configFolder() const { return m_dir.path() + "/prefix/config"; }
    QString systemFolder() const { return m_dir.path() + "/etc-xdg/Kervale"; }
    QString userFolder() const { return m_dir.path() + "/home-config/Kervale"; }
    QString sharedFile() const { return systemFolder() + "/tessal_sys.ini"; }
    QString seedFile() const { return systemFolder() + "/EntropySeed.conf"; }
    QProcessEnvironment &environment() { return m_env; }

    Result run(const QStringList &p_slArgs, const QByteArray &p_baStdin = QByteArray()) const;
    // Starts keyfetch without waiting; the caller owns the process.
    QProcess *start(const QStringList &p_slArgs) const;

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    bool m_bValid = false;
};
