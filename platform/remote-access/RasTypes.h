#pragma once

#include <QString>
#include <QtGlobal>

// Records, states and result codes of the remote-access layer. They follow the
// dial-up API the PPTP dialer was first written for, so that the dialer reads
// the same on every platform and another implementation can slot in.
namespace Ras {

// Identifies one dialled connection; 0 is "none". Handles are never reused
// within a process, so a stale handle can never reach a newer connection.
using ConnectionHandle = quintptr;

// Event type passed to every dial notification.
inline constexpr quint32 DialEvent = 0xCCCD;

// Progress of a dial and state of a connection.
enum ConnState : int {
    OpenPort = 0,
    PortOpened = 1,
    ConnectDevice = 2,
    DeviceConnected = 3,
    AllDevicesConnected = 4,
    Authenticate = 5,
    AuthNotify = 6,
    AuthRetry = 7,
    AuthCallback = 8,
    AuthChangePassword = 9,
    AuthProject = 10,
    AuthLinkSpeed = 11,
    AuthAck = 12,
    ReAuthenticate = 13,
    Authenticated = 14,
    PrepareForCallback = 15,
    WaitForModemReset = 16,
    WaitForCallback = 17,
    Projected = 18,
    StartAuthentication = 19,
    CallbackComplete = 20,
    LogonNetwork = 21,
    SubEntryConnected = 22,
    SubEntryDisconnected = 23,
    Connected = 0x2000,
    Disconnected = 0x2001,
};

// Result codes. 0 is success; the texts come from IRemoteAccess::errorString.
enum Error : quint32 {
    Success = 0,
    InvalidHandle = 6,
    InvalidParameter = 87,
    InvalidName = 123,
    AlreadyExists = 183,
    BufferTooSmall = 603,
    WrongInfoSpecified = 604,
    DeviceDoesNotExist = 608,
    DeviceTypeDoesNotExist = 609,
    CannotOpenPhonebook = 621,
    CannotFindPhonebookEntry = 623,
    CannotWritePhonebook = 624,
    Disconnection = 628,
    RemoteDisconnection = 629,
    RequestTimeout = 638,
    FromDevice = 651,
    NoAnswer = 678,
    AuthenticationFailure = 691,
    ProjectionNotComplete = 730,
};

// Values of the entry record's members.
inline constexpr quint32 EntryTypeVpn = 2;
inline constexpr quint32 VpnStrategyDefault = 0;
inline constexpr quint32 VpnStrategyPptpOnly = 1;
inline constexpr quint32 NetProtocolIp = 0x4;
inline constexpr quint32 NetProtocolIpv6 = 0x8;
inline constexpr quint32 EncryptionNone = 0;
inline constexpr quint32 EncryptionRequire = 1;
inline constexpr quint32 EncryptionRequireMax = 2;
inline constexpr quint32 EncryptionOptional = 3;
inline constexpr quint32 OptionRemoteDefaultGateway = 0x10;
inline constexpr quint32 OptionDisableLcpExtensions = 0x20;

// A phone-book entry: how a connection is made.
struct Entry
{
    quint32 type = 0;
    quint32 vpnStrategy = 0;
    quint32 netProtocols = 0;
    quint32 encryptionType = 0;
    QString deviceType;
    quint32 options = 0;
    quint32 redialCount = 0;
    quint32 redialPause = 0;
};

// What one dial uses. The password lives here only for the dial itself.
struct DialParams
{
    QString entryName;
    QString phoneNumber;
    QString userName;
    QString password;
    QString domain;
};

// The state of a connection as a status poll gives it.
struct ConnStatus
{
    int connState = OpenPort;
    quint32 error = 0;
    QString deviceType;
    QString deviceName;
};

// The IPv4 addresses negotiated for the link.
struct PppIp
{
    quint32 error = 0;
    QString ipAddress;
    QString serverIpAddress;
};

// Receives dial progress on the layer's own thread.
using DialFunc = void (*)(ConnectionHandle p_hConn, quint32 p_uiEventType, int p_eConnState,
                          quint32 p_dwError, quint32 p_dwExtendedError);

} // namespace Ras
