#pragma once

#include <QByteArray>
#include <QObject>

// What a route answers: status code and body. Starts as 404 with the
// router's "Can not find" text, so a route that sets nothing answers that.
class RESTResult final : public QObject
{
    Q_OBJECT
public:
    explicit RESTResult(QObject *p_pParent = nullptr);

    int statusCode() const { return m_iStatusCode; }
    void setStatusCode(int p_iStatusCode) { m_iStatusCode = p_iStatusCode; }

    QByteArray body() const { return m_baBody; }
    void setBody(const QByteArray &p_baBody) { m_baBody = p_baBody; }

private:
    Q_DISABLE_COPY(RESTResult)
    int m_iStatusCode = 404;
    QByteArray m_baBody;
};
