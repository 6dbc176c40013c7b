#pragma once

#include "IRemoteAccess.h"

#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QThread>

class PppdSession;

// The remote-access layer on Linux: the entry is a pppd options file in the
// peers folder, a dial runs "pppd file <entry> pty 'pptp <server>
// --nolaunchpppd' ..." as a child, pppd's messages become progress reports,
// the peer's PPP address is the projection and a hang-up is a signal to
// pppd. The password reaches pppd through its standard input
// (passwordfd plugin), never on a command line or in a file.
//
// The children run and report on a thread of the layer's own.
class PppdRemoteAccess final : public IRemoteAccess
{
public:
    struct Options
    {
        // Where entries are stored.
        QString peersDir;
        // The kernel's PPP device; without it nothing can be dialled.
        QString pppDevice;
        // Folders searched for pppd, pptp and ip, in order.
        QStringList programDirs;
        int routeTimeoutMs = 10000;
        // Time pppd gets to close the link after a hang-up before it is killed.
        int hangUpGraceMs = 10000;
    };
    // /etc/ppp/peers (TESSAL_PPP_PEERS_DIR when set), /dev/ppp, the system
    // folders (only TESSAL_PPP_PROGRAM_DIR when set, for tests); never PATH.
    static Options defaultOptions();

    explicit PppdRemoteAccess(const Options &p_options);
    ~PppdRemoteAccess() override;

    quint32 validateEntryName(const QString &p_sEntryName) override;
    quint32 getEntryProperties(const QString &p_sEntryName, Ras::Entry *p_pEntry) override;
    quint32 setEntryProperties(const QString &p_sEntryName, const Ras::Entry &p_entry) override;
    quint32 getEntryDialParams(const QString &p_sEntryName, Ras::DialParams *p_pParams) override;
    quint32 dial(const Ras::DialParams &p_params, Ras::DialFunc p_pfnNotifier,
                 Ras::ConnectionHandle *p_pHandle) override;
    quint32 hangUp(Ras::ConnectionHandle p_hConn) override;
    quint32 getConnectStatus(Ras::ConnectionHandle p_hConn, Ras::ConnStatus *p_pStatus) override;
    quint32 getProjectionInfo(Ras::ConnectionHandle p_hConn, Ras::PppIp *p_pProjection) override;
    int addRoute(const QHostAddress &p_network, int p_iPrefix, const QHostAddress &p_gateway,
                 QString *p_psCommand) override;

    // Full path of a program in the search folders; empty when absent.
    QString findProgram(const QString &p_sName) const;

    // Called by a session on the layer's thread. Both return false once the
    // connection was hung up: the session then stays silent.
    bool recordState(Ras::ConnectionHandle p_hConn, int p_iConnState, quint32 p_uiError);
    bool recordProjection(Ras::ConnectionHandle p_hConn, const QString &p_sLocal, const QString &p_sRemote);
    void forgetSession(Ras::ConnectionHandle p_hConn);

private:
    Q_DISABLE_COPY(PppdRemoteAccess)

    QString entryPath(const QString &p_sEntryName) const;
    // The first problem that keeps a dial from starting, 0 when none.
    quint32 dialPrecondition(QString *p_psPppd, QString *p_psPptp) const;

    struct Link
    {
        Ras::ConnStatus status;
        Ras::PppIp projection;
    };

    const Options m_options;
    QThread m_thread;
    // Lives on m_thread; sessions are created and ended through it.
    QObject *m_pContext = nullptr;
    // Touched on m_thread only.
    QHash<Ras::ConnectionHandle, PppdSession *> m_sessions;

    QMutex m_mutex;
    QHash<Ras::ConnectionHandle, Link> m_links;
    Ras::ConnectionHandle m_hLastHandle = 0;
};
