#pragma once

#include "RasTypes.h"

#include <QHostAddress>
#include <QString>

// The remote-access service the PPTP dialer works through: a phone-book entry
// of its own, asynchronous dials whose progress arrives on a thread of the
// layer, status polls, the negotiated addresses, hang-up, error texts, and
// the system's route command for the networks behind a link.
//
// Every call may be made from any thread and returns at once; none of them
// waits for the notification thread, so a caller may hold a lock that its
// notification callback also takes.
class IRemoteAccess
{
public:
    virtual ~IRemoteAccess() = default;

    // 0 when the name is free, AlreadyExists when the entry is there,
    // InvalidName for a name the layer cannot store.
    virtual quint32 validateEntryName(const QString &p_sEntryName) = 0;
    // The empty name reads the layer's default entry.
    virtual quint32 getEntryProperties(const QString &p_sEntryName, Ras::Entry *p_pEntry) = 0;
    virtual quint32 setEntryProperties(const QString &p_sEntryName, const Ras::Entry &p_entry) = 0;
    // The entry's stored dial parameters (never a stored password).
    virtual quint32 getEntryDialParams(const QString &p_sEntryName, Ras::DialParams *p_pParams) = 0;

    // Starts a dial. 0: accepted, *p_pHandle names the connection and every
    // progress report reaches p_pfnNotifier on the layer's thread (possibly
    // before this call returns). Non-zero: refused, nothing was started.
    virtual quint32 dial(const Ras::DialParams &p_params, Ras::DialFunc p_pfnNotifier,
                         Ras::ConnectionHandle *p_pHandle) = 0;
    // Ends the connection and forgets the handle; no report follows.
    virtual quint32 hangUp(Ras::ConnectionHandle p_hConn) = 0;
    virtual quint32 getConnectStatus(Ras::ConnectionHandle p_hConn, Ras::ConnStatus *p_pStatus) = 0;
    virtual quint32 getProjectionInfo(Ras::ConnectionHandle p_hConn, Ras::PppIp *p_pProjection) = 0;
    virtual QString errorString(quint32 p_uiError);

    // Adds a route to p_network/p_iPrefix via p_gateway with the system's
    // route command. Returns the command's exit status, -1 when it could not
    // run or ran out of time; *p_psCommand gets the command line for the log.
    virtual int addRoute(const QHostAddress &p_network, int p_iPrefix, const QHostAddress &p_gateway,
                         QString *p_psCommand) = 0;

    // The layer the service uses: the pppd implementation unless a test has
    // put another one in place. setInstance(nullptr) restores it.
    static IRemoteAccess *instance();
    static void setInstance(IRemoteAccess *p_pRemoteAccess);
};
