#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVector>

// A gateway's diagnostic document read into a record: its identity, its
// network interfaces with their addresses, and the replies of its LTE modem
// to a fixed set of AT commands, cleaned and interpreted. Reading never
// fails: members that are missing or of another type stay empty.
class DiagnosticData
{
public:
    struct IpAddress
    {
        QString type;
        QString ip;
        QString netmask;
    };

    struct NetworkInterface
    {
        QString name;
        QString linkState;
        QVector<IpAddress> addresses;
    };

    struct SimCard
    {
        bool inserted = false;
        QString pinState;
        QString iccid;
        QString imsi;
    };

    struct MobileNetwork
    {
        QString registration;
        QString accessTechnology;
        QString networkOperator;
        int signalQuality = 0; // percent, 0-100
    };

    DiagnosticData();
    virtual ~DiagnosticData() = default;

    // Empties every field; the modem error table stays.
    void clear();
    // Replaces the whole record with what the document holds.
    void fromJson(const QJsonObject &p_jsonDocument);

    // Reads a document as it arrives from the network into its top-level
    // object (empty for a document that is no object). False for text that
    // is not JSON, and for a document that names a key twice in one object:
    // Qt's parser would lose memory on it, and anyone on the network can
    // send one.
    static bool parseDocument(const QByteArray &p_baData, QJsonObject *p_pObject);

    const QString &serialNumber() const { return m_sSerialNumber; }
    const QString &partNumber() const { return m_sPartNumber; }
    const QString &hwRevision() const { return m_sHwRevision; }
    const QString &swVersion() const { return m_sSwVersion; }
    const QVector<NetworkInterface> &interfaces() const { return m_interfaces; }
    const QString &lteModel() const { return m_sLteModel; }
    const QString &lteImei() const { return m_sLteImei; }
    const SimCard &simCard() const { return m_simCard; }
    const MobileNetwork &mobileNetwork() const { return m_mobileNetwork; }

    // The text of a "+CME ERROR" code as the modem reports it.
    QString cmeErrorText(int p_iCode) const;

private:
    void readLteReply(const QString &p_sCommand, const QString &p_sReply);

    QString m_sSerialNumber;
    QString m_sPartNumber;
    QString m_sHwRevision;
    QString m_sSwVersion;
    QVector<NetworkInterface> m_interfaces;
    QString m_sLteModel;
    QString m_sLteImei;
    SimCard m_simCard;
    MobileNetwork m_mobileNetwork;
    QMap<int, QString> m_cmeErrors;
};
