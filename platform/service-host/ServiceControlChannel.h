#pragma once

#include <QObject>

class QLocalServer;
class QSocketNotifier;
class QtServiceBase;

// The running service's ends for control requests: a local socket in the
// root-only runtime folder ("terminate", "pause", "resume", "command N") and
// SIGTERM/SIGINT, both delivered on the main thread.
class ServiceControlChannel final : public QObject
{
    Q_OBJECT
public:
    ServiceControlChannel(QtServiceBase *p_pService, QObject *p_pParent = nullptr);
    ~ServiceControlChannel() override;

    bool listen(const QString &p_sPath);

private slots:
    void onNewConnection();
    void onSignal();

private:
    Q_DISABLE_COPY(ServiceControlChannel)
    QtServiceBase *m_pService;
    QLocalServer *m_pServer;
    QSocketNotifier *m_pSignalNotifier = nullptr;
    QString m_sPath;
};
