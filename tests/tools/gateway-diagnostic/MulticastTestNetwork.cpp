/*
 * Links this process's network namespace to that of a Python sender by two veth pairs, then has
 * the sender emit datagrams on request. setUp must succeed before send: it starts the sender,
 * waits until it is ready, and creates, addresses and raises both links. Requests go to the
 * sender's stdin as one line each and are answered by one line, so the two stay in step only if
 * each answer is read before the next request.
 */
#include "MulticastTestNetwork.h"

#include "Fixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkInterface>
#include <QStandardPaths>
#include <QThread>

MulticastTestNetwork::~MulticastTestNetwork()
{
    if (m_sender.state() == QProcess::NotRunning)
        return;
    // The closed stdin lets the sender end by itself. One still running after 3 s is killed, and
    // the second wait collects it before the QProcess is destroyed.
    m_sender.closeWriteChannel();
    if (!m_sender.waitForFinished(3000)) {
        m_sender.kill();
        m_sender.waitForFinished(3000);
    }
}

QString MulticastTestNetwork::receiverInterface(int p_iNetwork) const
{
    // Linux allows 15 characters in an interface name. Process 4194304 gives gd1r4194304 for
    // network 1, which is 11.
    return QStringLiteral("gd%1r%2").arg(p_iNetwork).arg(QCoreApplication::applicationPid());
}

QString MulticastTestNetwork::senderInterface(int p_iNetwork) const
{
    return QStringLiteral("gd%1s%2").arg(p_iNetwork).arg(QCoreApplication::applicationPid());
}

QString MulticastTestNetwork::receiverAddress(int p_iNetwork) const
{
    // Each network number gives a /24 of its own, with the receiver as host 1 and the sender as
    // host 2.
    return QStringLiteral("10.77.%1.1").arg(p_iNetwork);
}

QString MulticastTestNetwork::senderAddress(int p_iNetwork) const
{
    return QStringLiteral("10.77.%1.2").arg(p_iNetwork);
}

bool MulticastTestNetwork::run(const QString &p_sProgram, const QStringList &p_arguments, QString *p_pError)
{
    QProcess process;
    // Tools such as ip report failures on stderr; merging the channels brings that text into the
    // error below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(p_sProgram, p_arguments);
    // waitForFinished is also false when the program could not be started, so a missing tool ends
    // up here too.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (p_pError)
            *p_pError = QStringLiteral("%1 %2 failed: %3")
                            .arg(p_sProgram, p_arguments.join(' '), QString::fromLocal8Bit(process.readAll()));
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return true;
}

bool MulticastTestNetwork::readAnswer(const QByteArray &p_expected, QString *p_pError)
{
    // Python's start-up takes a while on a loaded machine.
    QString why;
    const QByteArray line = Fixtures::readLine(m_sender, QStringLiteral("the sender's \"%1\"").arg(QString::fromLatin1(p_expected)),
                                               30000, &why);
    // An empty line is a read failure only if a reason came with it. Without one it is an answer,
    // and is compared like any other.
    if (line.isEmpty() && !why.isEmpty()) {
        if (p_pError)
            *p_pError = QStringLiteral("sender did not answer: ") + why;
        return false;
    }
    if (line != p_expected) {
        if (p_pError)
            *p_pError = QStringLiteral("sender answered: ") + QString::fromLocal8Bit(line);
        return false;
    }
    return true;
}

bool MulticastTestNetwork::setUp(QString *p_pError)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    const QString script = qEnvironmentVariable("TESSAL_MULTICAST_SENDER");
    if (python.isEmpty() || script.isEmpty()) {
        *p_pError = QStringLiteral("python3 or the sender script is missing");
        return false;
    }
    // The sender dies with this process even when the test is killed.
    m_sender.start(QStringLiteral("setpriv"),
                   {"--pdeathsig", "KILL", "--", "unshare", "-n", python, "-u", script});
    if (!m_sender.waitForStarted(5000) || !readAnswer("ready", p_pError))
        return false;
    // setpriv and unshare replace themselves with the command they run, so this is the id of the
    // Python process. It may be used only after "ready": before that, the new namespace might not
    // exist yet and the id would still lead to this one.
    const QString senderPid = QString::number(m_sender.processId());

    for (int network = 1; network <= 2; ++network) {
        const QString receiver = receiverInterface(network);
        const QString sender = senderInterface(network);
        // The peer is created directly in the sender's namespace, so its address and state have to
        // be set through nsenter. The chain stops at the first command that fails, with its output
        // in the error.
        if (!run("ip", {"link", "add", receiver, "type", "veth", "peer", "name", sender, "netns", senderPid}, p_pError)
            || !run("ip", {"addr", "add", receiverAddress(network) + "/24", "dev", receiver}, p_pError)
            || !run("ip", {"link", "set", receiver, "up"}, p_pError)
            || !run("nsenter", {"-t", senderPid, "-n", "ip", "addr", "add", senderAddress(network) + "/24", "dev", sender},
                    p_pError)
            || !run("nsenter", {"-t", senderPid, "-n", "ip", "link", "set", sender, "up"}, p_pError))
            return false;
    }

    // Both ends are up once the receiving side reports a running link.
    QDeadlineTimer deadline(5000);
    for (int network = 1; network <= 2; ++network) {
        // Looked up anew on each turn, because a QNetworkInterface keeps the flags it was read
        // with. The 5 s deadline covers both networks together.
        while (!(QNetworkInterface::interfaceFromName(receiverInterface(network)).flags() & QNetworkInterface::IsRunning)) {
            if (deadline.hasExpired()) {
                *p_pError = receiverInterface(network) + QStringLiteral(" did not come up");
                return false;
            }
            QThread::msleep(20);
        }
    }
    return true;
}

bool MulticastTestNetwork::send(int p_iNetwork, const QByteArrayList &p_datagrams, QString *p_pError)
{
    // The request is the sender's address followed by each datagram in hex. "AB" and an empty
    // datagram become 4142 and -, since an empty one would otherwise vanish between the spaces.
    // Hex also keeps newline bytes from ending the line early.
    QByteArray line = senderAddress(p_iNetwork).toLatin1();
    for (const QByteArray &datagram : p_datagrams)
        line += ' ' + (datagram.isEmpty() ? QByteArray("-") : datagram.toHex());
    line += '\n';
    m_sender.write(line);
    // waitForBytesWritten is also false when nothing is left to write, so only bytes still pending
    // count as a failure.
    if (!m_sender.waitForBytesWritten(5000) && m_sender.bytesToWrite() > 0) {
        if (p_pError)
            *p_pError = QStringLiteral("could not write to the sender");
        return false;
    }
    return readAnswer("sent", p_pError);
}
