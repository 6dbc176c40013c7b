#pragma once

#include "BackendFixture.h"
#include "FakeService.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

// One desktop-client session for the program's tests: private settings
// folders, the scripted fake service in the service's place, the HTTPS test
// backend (trusted through TESSAL_EXTRA_CA_FILE) and MQTT updates off.
class ShellSession
{
public:
    // False (with the reason) when something could not be set up.
    bool start(QString *p_pWhy);

    FakeService &service() { return m_service; }
    BackendFixture &backend() { return *m_pBackend; }
    QString url() const { return m_pBackend->value(QStringLiteral("BACKEND_URL")); }
    QString path(const QString &p_sName) const { return m_dir.filePath(p_sName); }

    // Waits until the client's link to the fake service is up.
    bool waitForLink();
    // Answers the state machine's questions so that it settles with the VPN
    // and the PPTP link down (or with p_sVpnState for the VPN).
    bool settle(const QString &p_sVpnState = QStringLiteral("DISCONNECTED"), const QString &p_sVpnName = QString());
    // Waits for the command (as sent, without its end) and answers.
    bool answer(const QByteArray &p_command, const QString &p_sReply = QStringLiteral("OK"));

    // Logs the REST client in as an account (a new token) and loads that
    // account's VPN list into the object store, as a login would.
    bool loginAs(const QString &p_sUser, const QString &p_sPassword);

private:
    QTemporaryDir m_dir;
    FakeService m_service;
    std::unique_ptr<BackendFixture> m_pBackend;
};
