#pragma once

#include <QMap>
#include <QString>

// The MQTT broker fixture (tests/fixtures/broker/broker.sh: Debian's
// mosquitto over TLS on 127.0.0.1, client certificates of the test CA
// required) in a state folder of its own; stopped by its PID when this
// object goes, also when start() is called again.
class BrokerFixture
{
public:
    explicit BrokerFixture(const QString &p_sFolder);
    ~BrokerFixture();
    Q_DISABLE_COPY(BrokerFixture)

    // p_iPort 0 picks a free port; p_sPki: the test PKI to use (default
    // <folder>/pki), made when missing.
    bool start(int p_iPort = 0, const QString &p_sPki = QString());
    bool stop();

    // BROKER_HOST, BROKER_PORT, BROKER_PID, BROKER_CA, BROKER_CERT, BROKER_KEY, BROKER_LOG
    QString value(const QString &p_sKey) const { return m_values.value(p_sKey); }

private:
    QString m_sFolder;
    QMap<QString, QString> m_values;
    bool m_boStarted = false;
};
