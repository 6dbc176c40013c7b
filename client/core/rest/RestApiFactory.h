#pragma once

#include <QObject>
#include <QString>

// Relays the error of every reply to the manager, which re-emits it once.
class RestApiFactory final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(RestApiFactory)
public:
    explicit RestApiFactory(QObject *p_pParent = nullptr);

signals:
    void RestApiReplyError(QString p_sError);

public slots:
    void OnRestApiReplyError(QString p_sError);
};
