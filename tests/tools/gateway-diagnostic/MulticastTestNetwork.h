#pragma once

#include <QByteArrayList>
#include <QProcess>
#include <QString>

// Two small networks for multicast tests. The test process lives in a network
// namespace of its own (made by its main) and holds the receiving ends of two
// veth pairs; a sender process in another namespace holds the other ends and
// sends to the diagnostic group on request. Everything goes away with the two
// processes: the sender ends when its stdin closes or its parent dies.
class MulticastTestNetwork
{
public:
    MulticastTestNetwork() = default;
    ~MulticastTestNetwork();

    // Starts the sender and links both networks; false with a reason on failure.
    bool setUp(QString *p_pError);

    // Network 1 or 2, as seen from the test process.
    QString receiverInterface(int p_iNetwork) const;
    QString receiverAddress(int p_iNetwork) const;

    // Sends the datagrams back to back into network 1 or 2.
    bool send(int p_iNetwork, const QByteArrayList &p_datagrams, QString *p_pError = nullptr);

private:
    Q_DISABLE_COPY(MulticastTestNetwork)
    static bool run(const QString &p_sProgram, const QStringList &p_arguments, QString *p_pError);
    QString senderInterface(int p_iNetwork) const;
    QString senderAddress(int p_iNetwork) const;
    bool readAnswer(const QByteArray &p_expected, QString *p_pError);

    QProcess m_sender;
};
