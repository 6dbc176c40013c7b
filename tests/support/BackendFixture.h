#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>

// The HTTPS test backend (tests/fixtures/backend) on a free port, for the
// lifetime of this object. It runs under a small shell guard that ends it
// when our end of its standard input closes, so a killed test run leaves no
// backend behind.
class BackendFixture
{
public:
    explicit BackendFixture(const QString &p_sFolder);
    ~BackendFixture();

    // p_slSource: where the certificates come from; the default is a test
    // PKI of its own in <folder>/pki ("--openvpn-env <server.env>" shares the
    // openvpn server fixture's).
    bool start(const QStringList &p_slSource = QStringList());
    // BACKEND_URL, BACKEND_CA, BACKEND_PKI, BACKEND_USER, BACKEND_PASSWORD, ...
    QString value(const QString &p_sKey) const { return m_values.value(p_sKey); }

    // Test control: the request log, and failures forced on a path.
    QJsonArray requests();
    bool clearRequests();
    // The next request on the path (of that method, when given) waits
    // p_iDelayMs and then answers p_iStatus (0: its normal answer).
    bool failNext(const QString &p_sPath, int p_iStatus, int p_iDelayMs = 0,
                  const QString &p_sMethod = QString());
    // Any call of the control API; an empty object when it failed.
    QJsonObject control(const QByteArray &p_baVerb, const QString &p_sWhat,
                        const QJsonObject &p_oBody = QJsonObject());

private:
    QString m_sFolder;
    QProcess m_process;
    QMap<QString, QString> m_values;
};
