#pragma once

#include "RasTypes.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>

class PppdRemoteAccess;

// One dialled connection: a pppd child on the layer's thread. Its messages
// become progress reports for the dialler; its exit becomes an error report
// while dialling, or a disconnected status once the link was up (a status
// poll finds that).
class PppdSession final : public QObject
{
    Q_OBJECT
public:
    struct Launch
    {
        QString pppd;
        QString pptp;
        QString optionsFile;
        QString server;
        QString user;
        QString entryName;
        QByteArray password;
        // A problem found before the dial: reported at once, nothing runs.
        quint32 startError = 0;
    };

    PppdSession(PppdRemoteAccess *p_pLayer, Ras::ConnectionHandle p_hConn, Ras::DialFunc p_pfnNotifier,
                const Launch &p_launch);
    ~PppdSession() override;

    // pppd's command line for a dial; it never holds the password.
    static QStringList arguments(const Launch &p_launch);
    // The error a pppd exit status stands for.
    static quint32 exitError(int p_iExitCode, bool p_boWasConnected);

    void start();
    // Ends pppd: a terminate signal, then a kill when it outlives p_iGraceMs.
    void hangUp(int p_iGraceMs);

private:
    Q_DISABLE_COPY(PppdSession)

    void onOutput();
    void onFinished(int p_iExitCode, QProcess::ExitStatus p_eStatus);
    void onErrorOccurred(QProcess::ProcessError p_eError);
    void handleLine(const QString &p_sLine);
    // False once the connection was hung up.
    bool report(int p_iConnState, quint32 p_uiError);
    void fail(quint32 p_uiError);

    PppdRemoteAccess *const m_pLayer;
    const Ras::ConnectionHandle m_hConn;
    const Ras::DialFunc m_pfnNotifier;
    Launch m_launch;
    QProcess *m_pProcess = nullptr;
    QByteArray m_baPartialLine;
    QString m_sLocalAddress;
    int m_iConnState = Ras::OpenPort;
    bool m_boFailed = false;
    bool m_boConnected = false;
    bool m_boHungUp = false;
};
