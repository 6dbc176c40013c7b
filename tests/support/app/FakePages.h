/*
 * Turns the calls a main window makes on its pages and editors into text that a test can compare.
 * Methods format their name and arguments and pass them to record(), which puts the widget's
 * object name in front and appends the entry to the static list behind journal(); no page shows or
 * changes anything. Signals run the other way: no class here emits them, so a test does, in the
 * user's place. The list lives as long as the process, so entries of earlier tests stay in it
 * until a test clears it.
 */
#pragma once

#include "ConnectionStatus.h"
#include "DeviceObject.h"
#include "GatewayObject.h"
#include "SubnetObject.h"
#include "UserObject.h"

#include <QStringList>
#include <QWidget>

// Stand-ins for the pages and editors the main window hosts, with their
// interface as the window calls it. Every call lands in one shared journal
// as "<object name>.<call>(<arguments>)", so a test reads what the window
// did to all of its pages in order.
class FakePage : public QWidget
{
    Q_OBJECT
public:
    explicit FakePage(QWidget *p_pParent) : QWidget(p_pParent) {}
    // Returned by reference, so a test can clear the list as well as read it. As a static local of
    // an inline member function it is one list for the whole program, however many sources include
    // this header.
    static QStringList &journal()
    {
        static QStringList s_journal;
        return s_journal;
    }

protected:
    // The object name is read at the time of the call. A widget without a name yet is recorded as
    // ".updateStatus()", so names have to be set before the window makes its first call.
    void record(const QString &p_sCall) { journal() << objectName() + QLatin1Char('.') + p_sCall; }
    static QString flag(bool p_bo) { return p_bo ? QStringLiteral("1") : QStringLiteral("0"); }
    // Null is allowed and written as "null". Otherwise the two values are copied into the text, so
    // vpnId 3 with vpnStatus 7 reads "vpn3=7", and later changes to the object don't alter the
    // entry.
    static QString status(const ConnectionStatus *p_pStatus)
    {
        return p_pStatus ? QStringLiteral("vpn%1=%2").arg(p_pStatus->vpnId).arg(p_pStatus->vpnStatus)
                         : QStringLiteral("null");
    }
};

// The edit and delete signals are overloaded, with and without an object. A connect() by member
// pointer therefore has to choose one, for example with qOverload<DeviceObject *>().
class FakePageDevice : public FakePage
{
    Q_OBJECT
public:
    using FakePage::FakePage;
    void fillContent(bool p_bo) { record("fillContent(" + flag(p_bo) + ")"); }
    void updateStatus() { record("updateStatus()"); }
signals:
    void sigEditDevice(DeviceObject *p_pObjDev);
    void sigEditDevice();
    void sigDeleteDevice(DeviceObject *p_pObjDev);
    void sigDeleteDevice();
};

class FakePageNetworks : public FakePage
{
    Q_OBJECT
public:
    using FakePage::FakePage;
    void fillContent(bool p_bo) { record("fillContent(" + flag(p_bo) + ")"); }
    void updateStatus() { record("updateStatus()"); }
signals:
    void sigEditNetwork(SubnetObject *p_pObjNet);
    void sigEditNetwork();
    void sigDeleteNetwork(SubnetObject *p_pObjNet);
    void sigDeleteNetwork();
};

class FakePageUsers : public FakePage
{
    Q_OBJECT
public:
    using FakePage::FakePage;
    void fillContent(bool p_bo) { record("fillContent(" + flag(p_bo) + ")"); }
    // Takes a flag, unlike the device page's method of the same name: true on a page named "users"
    // is recorded as "users.updateStatus(1)".
    void updateStatus(bool p_bo) { record("updateStatus(" + flag(p_bo) + ")"); }
signals:
    void sigEditUser(UserObject *p_pObjUser);
    void sigEditUser();
};

class FakePageGateways : public FakePage
{
    Q_OBJECT
public:
    using FakePage::FakePage;
    void fillContent(bool p_bo) { record("fillContent(" + flag(p_bo) + ")"); }
    void updateStatus(ConnectionStatus *p_pStatus) { record("updateStatus(" + status(p_pStatus) + ")"); }
signals:
    void sigEditGw(GatewayObject *p_pObjGw);
    void sigEditGw();
    void sigDeleteGw(GatewayObject *p_pObjGw);
    // The PPTP requests carry the gateway's id, so a test can emit them without making a
    // GatewayObject.
    void sigGwPpptConnectRequest(qint64 p_iGwId);
    void sigGwPpptDisconnectRequest(qint64 p_iGwId);
};

// Signals for gateways, networks and devices meet in this page. None of them is overloaded, so
// connect() takes their member pointers without a cast.
class FakePageConnections : public FakePage
{
    Q_OBJECT
public:
    using FakePage::FakePage;
    void fillContent(bool p_bo) { record("fillContent(" + flag(p_bo) + ")"); }
    void updateStatus(ConnectionStatus *p_pStatus) { record("updateStatus(" + status(p_pStatus) + ")"); }
signals:
    void sigEditGw(GatewayObject *p_pGwObj);
    void sigDeleteGw(GatewayObject *p_pGwObj);
    void sigEditNetwork(SubnetObject *p_pNetObj);
    void sigDeleteNetwork(SubnetObject *p_pNetObj);
    void sigEditDevice(DeviceObject *p_pDevObj);
    void sigDeleteDevice(DeviceObject *p_pDevObj);
    void sigGwPpptConnectRequest(qint64 p_iGwId);
    void sigGwPpptDisconnectRequest(qint64 p_iGwId);
};

class FakePageSettings : public FakePage
{
    Q_OBJECT
public:
    using FakePage::FakePage;
    void fillContent() { record("fillContent()"); }
public slots:
    // Being a slot, this can also be reached through a signal. The entry looks the same for both
    // ways, so the journal doesn't tell which one was used.
    void fillExternalToolEditor() { record("fillExternalToolEditor()"); }
};

class FakePageMap : public FakePage
{
    Q_OBJECT
public:
    using FakePage::FakePage;
    void fillContent(bool p_bo) { record("fillContent(" + flag(p_bo) + ")"); }
    void updateStatus() { record("updateStatus()"); }
signals:
    void vpnChanged(int p_iIndex);
};

// The editors: each asks for pages with ChangePageRequest and reports a
// saved object with its changed signal.
class FakeNetworkEditor : public FakePage
{
    Q_OBJECT
public:
    using FakePage::FakePage;
    // Only the presence of the object is recorded: a null pointer with true gives
    // "fillEditor(null,1)". Two different subnets leave the same entry, so a test can't tell from
    // the journal which one was passed.
    void fillEditor(SubnetObject *p_pNet, bool p_bo)
    {
        record(QStringLiteral("fillEditor(%1,%2)").arg(p_pNet ? "obj" : "null", flag(p_bo)));
    }
    void fillGatewayList(bool p_bo) { record("fillGatewayList(" + flag(p_bo) + ")"); }
public slots:
    // The pointer is neither followed nor deleted, so the object still belongs to the caller and
    // can be passed again.
    void deleteSubnet(SubnetObject *p_pNet) { record(QStringLiteral("deleteSubnet(%1)").arg(p_pNet ? "obj" : "null")); }
signals:
    void NetworkChanged();
    void ChangePageRequest(int p_iPageNum);
    void ChangePageRequest();
};

class FakeUserEditor : public FakePage
{
    Q_OBJECT
public:
    using FakePage::FakePage;
    void fillEditor(UserObject *p_pUser) { record(QStringLiteral("fillEditor(%1)").arg(p_pUser ? "obj" : "null")); }
signals:
    void UserChanged();
    void ChangePageRequest(int p_iPageNum);
    void ChangePageRequest();
};

// ChangePageRequest has only the form with a page number here, while the other editors also have
// one without. deleteGw() is a plain method, so a string-based SLOT() connection can't reach it.
class FakeGwEditor : public FakePage
{
    Q_OBJECT
public:
    using FakePage::FakePage;
    void fillEditor(GatewayObject *p_pGw) { record(QStringLiteral("fillEditor(%1)").arg(p_pGw ? "obj" : "null")); }
    void deleteGw(GatewayObject *p_pGw) { record(QStringLiteral("deleteGw(%1)").arg(p_pGw ? "obj" : "null")); }
signals:
    void GwChanged();
    void ChangePageRequest(int p_iPageNum);
};

class FakeDevEditor : public FakePage
{
    Q_OBJECT
public:
    using FakePage::FakePage;
    void fillEditor(DeviceObject *p_pDev, bool p_bo)
    {
        record(QStringLiteral("fillEditor(%1,%2)").arg(p_pDev ? "obj" : "null", flag(p_bo)));
    }
    void fillSubnetList(bool p_bo) { record("fillSubnetList(" + flag(p_bo) + ")"); }
public slots:
    void deleteDevice(DeviceObject *p_pDev) { record(QStringLiteral("deleteDevice(%1)").arg(p_pDev ? "obj" : "null")); }
signals:
    void DevChanged();
    void ChangePageRequest(int p_iPageNum);
    void ChangePageRequest();
};
