/*
 * Starts and stops the broker by running broker.sh on the state folder, and takes the connection
 * values from the broker.env found there after a start.
 */
#include "BrokerFixture.h"

#include "EnvFile.h"
#include "Fixtures.h"

BrokerFixture::BrokerFixture(const QString &p_sFolder)
    : m_sFolder(p_sFolder)
{
}

BrokerFixture::~BrokerFixture()
{
    stop();
}

bool BrokerFixture::start(int p_iPort, const QString &p_sPki)
{
    QStringList arguments{Fixtures::path(QStringLiteral("broker/broker.sh")), QStringLiteral("start"), m_sFolder,
                          QStringLiteral("--port"), QString::number(p_iPort)};
    if (!p_sPki.isEmpty())
        arguments << QStringLiteral("--pki") << p_sPki;
    m_values.clear();
    // Set before the script runs, so a start that fails halfway is still followed by a stop.
    m_boStarted = true;
    if (!Fixtures::run(QStringLiteral("bash"), arguments))
        return false;
    m_values = EnvFile::read(m_sFolder + QStringLiteral("/broker.env"));
    return m_values.contains(QStringLiteral("BROKER_PORT"));
}

bool BrokerFixture::stop()
{
    m_values.clear();
    if (!m_boStarted)
        return true;
    // Cleared first: a later stop(), such as the destructor's, then returns true without running
    // the script again.
    m_boStarted = false;
    return Fixtures::run(QStringLiteral("bash"),
                         {Fixtures::path(QStringLiteral("broker/broker.sh")), QStringLiteral("stop"), m_sFolder});
}
