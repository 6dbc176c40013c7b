#pragma once

#include <QObject>
#include <QString>

// Base of an object that serves HTTP routes. It claims every path that
// starts with its prefix; each slot of the subclass taking one RESTRequest*
// is a route, named after method and path (see RESTRequest).
class RESTRequestListener : public QObject
{
    Q_OBJECT
public:
    explicit RESTRequestListener(const QString &p_sPrefix, QObject *p_pParent = nullptr);

    QString prefix() const { return m_sPrefix; }

private:
    Q_DISABLE_COPY(RESTRequestListener)
    QString m_sPrefix;
};
