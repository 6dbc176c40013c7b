#include "RestApiReply.h"

#include <QJsonDocument>
#include <QNetworkReply>

RestApiReply::RestApiReply(int p_iMethod, const QString &p_sUrl, const QByteArray &p_body,
                           uint p_uiSequenceId, bool p_boStripArrayBrackets)
    : QObject(nullptr)
    , m_iMethod(p_iMethod)
    , m_sUrl(p_sUrl)
    , m_body(p_body)
    , m_uiSequenceId(p_uiSequenceId)
    , m_boStripArrayBrackets(p_boStripArrayBrackets)
{
}

void RestApiReply::SetResult(QNetworkReply *p_pReply)
{
    if (p_pReply)
        SetResult(p_pReply, p_pReply->readAll());
}

void RestApiReply::SetResult(QNetworkReply *p_pReply, QByteArray p_baBody)
{
    if (!p_pReply)
        return;
    m_iErrorCode = p_pReply->error();
    m_sErrorText = p_pReply->errorString();
    if (m_iErrorCode != 0)
        emit RestApiReplyError(m_sErrorText);

    if (!p_baBody.isEmpty()) {
        QByteArray l_body = std::move(p_baBody);
        // The backend wraps single objects in an array now and then.
        if (m_boStripArrayBrackets && l_body.startsWith('['))
            l_body = l_body.mid(1, l_body.size() - 2);
        const QJsonDocument l_doc = QJsonDocument::fromJson(l_body, &m_parseError);
        if (m_parseError.error == QJsonParseError::NoError)
            m_json = l_doc.object();
    }
    emit Finished();
}

void RestApiReply::SetError(int p_iErrorCode, const QString &p_sErrorText)
{
    m_iErrorCode = p_iErrorCode;
    m_sErrorText = p_sErrorText;
    emit RestApiReplyError(m_sErrorText);
    emit Finished();
}
