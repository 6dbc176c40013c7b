#pragma once

#include "StoreTables.h"
#include "VpnDumpReader.h"

#include <QByteArray>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <memory>

class RestApiReply;

// The VPN list loaded from the backend's reply while the reply still
// arrives: each VPN of the list is read as soon as its text is whole, and
// the store takes the list at the end, as DataManager::LoadVpnData does with
// the whole text (which is this load given everything at once). The store
// stays as it was until then; a load dropped before its end releases what
// it read.
class VpnListLoad final
{
public:
    // p_pReply: the reply whose body it reads as it arrives (none: only
    // what finish is given).
    explicit VpnListLoad(RestApiReply *p_pReply = nullptr);
    ~VpnListLoad();
    VpnListLoad(const VpnListLoad &) = delete;
    VpnListLoad &operator=(const VpnListLoad &) = delete;

    // The reply's body so far, each time more of it came: the same bytes at
    // its start as before (the buffer may have moved); p_iLength the length
    // the reply announced, -1 for none. Read during the call only.
    void arrived(const QByteArray &p_baSoFar, qint64 p_iLength = -1);
    // The whole body: reads the rest and files the list into the store. A
    // text that is not a readable JSON object (or names a key twice in one
    // object) changes nothing and answers false with the reason in
    // p_psError. A body that is not the one that arrived in pieces (in
    // another buffer) is read from its start.
    bool finish(const QByteArray &p_baWhole, QString *p_psError = nullptr);
    // VPNs of the list read so far.
    int vpnsRead() const { return m_tables.vpns.size(); }
    // Whether it reads p_pReply's body.
    bool reads(const RestApiReply *p_pReply) const;

private:
    void start();

    QPointer<RestApiReply> m_pReply;
    QMetaObject::Connection m_arrivals;
    std::unique_ptr<VpnDumpReader> m_pReader;
    StoreTables m_tables;
    VpnDumpReader::ClientTexts m_client;
};
