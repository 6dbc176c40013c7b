/*
 * Holds the outcome of one request and announces it. SetResult and SetError fill the error fields
 * before Finished goes out, so a slot on that signal can read them. The body stays as bytes until
 * GetJson or GetParseError first calls parseBody, and both then share the cached result.
 */
#include "RestApiReply.h"

#include "JsonGuard.h"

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

    // With stripping on, the ten bytes [{"id":1}] become the eight bytes {"id":1}.
    m_baReplyBody = std::move(p_baBody);
    // The backend wraps single objects in an array now and then.
    if (m_boStripArrayBrackets && m_baReplyBody.startsWith('['))
        m_baReplyBody = m_baReplyBody.mid(1, m_baReplyBody.size() - 2);
    // Clears the parse cache, or GetJson would go on returning the object of an earlier answer.
    m_boParsed = false;
    m_json = QJsonObject();
    m_parseError = QJsonParseError{};
    emit Finished();
}

void RestApiReply::parseBody() const
{
    if (m_boParsed)
        return;
    // Set before the empty check, so an empty body settles as an empty object without a parse
    // error.
    m_boParsed = true;
    if (m_baReplyBody.isEmpty())
        return;
    // A hostile backend gets no silently merged key past the guard (nor
    // makes Qt's parser lose memory): such a body does not parse.
    const QJsonDocument l_doc = JsonGuard::parse(m_baReplyBody, &m_parseError);
    if (m_parseError.error == QJsonParseError::NoError)
        m_json = l_doc.object();
}

QJsonObject RestApiReply::GetJson() const
{
    parseBody();
    return m_json;
}

QJsonParseError RestApiReply::GetParseError() const
{
    parseBody();
    return m_parseError;
}

void RestApiReply::SetError(int p_iErrorCode, const QString &p_sErrorText)
{
    m_iErrorCode = p_iErrorCode;
    m_sErrorText = p_sErrorText;
    emit RestApiReplyError(m_sErrorText);
    emit Finished();
}
