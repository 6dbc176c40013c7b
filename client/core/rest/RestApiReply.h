#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QObject>
#include <QString>

class QNetworkReply;

// One backend request and, once answered, its outcome. Made by
// RestApiManager::request; the caller connects to Finished, reads the
// error code, error text and JSON object (or the body's bytes, for a reader
// of its own), and releases it (deleteLater). The body is parsed into a
// JSON object only when the object is first asked for, so a caller that
// reads the bytes never builds the document.
// A request that needs a fresh login is answered later by the same object.
class RestApiReply final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(RestApiReply)
public:
    enum State { StateMade = 4, StateSent = 5 };

    RestApiReply(int p_iMethod, const QString &p_sUrl, const QByteArray &p_body,
                 uint p_uiSequenceId, bool p_boStripArrayBrackets);

    int GetMethod() const { return m_iMethod; }
    QString GetUrl() const { return m_sUrl; }
    QByteArray GetBody() const { return m_body; }
    QJsonObject GetJson() const;
    // The answer's body as it is parsed: without the array brackets the
    // request asked to strip.
    const QByteArray &GetReplyBody() const { return m_baReplyBody; }
    int GetErrorCode() const { return m_iErrorCode; }
    QJsonParseError GetParseError() const;
    QString GetErrorText() const { return m_sErrorText; }
    // 64-bit: callers keep backend ids here.
    qint64 GetTag() const { return m_iTag; }
    void SetTag(qint64 p_iTag) { m_iTag = p_iTag; }
    int GetState() const { return m_iState; }
    uint GetSequenceId() const { return m_uiSequenceId; }

    // Takes over the outcome of a network reply and emits Finished.
    void SetResult(QNetworkReply *p_pReply);
    // The same with the body that was read from it already.
    void SetResult(QNetworkReply *p_pReply, QByteArray p_baBody);
    // Finishes with an error of our own (the request could not be sent or
    // the login gave no usable token).
    void SetError(int p_iErrorCode, const QString &p_sErrorText);

signals:
    // More of a successful answer's body has arrived: p_baSoFar is the body
    // so far, the same bytes at its start each time (the buffer may move),
    // p_iLength the length the answer announced (-1: none). For a reader
    // that reads it as it comes; Finished still follows with the whole
    // body. A copy kept beyond the call would cost a copy of the body with
    // every piece.
    void BodyArrived(const QByteArray &p_baSoFar, qint64 p_iLength);
    void Finished();
    void RestApiReplyError(QString p_sError);

private:
    friend class RestApiManager;

    void parseBody() const;

    int m_iMethod;
    QString m_sUrl;
    QByteArray m_body;
    QByteArray m_baReplyBody;
    // Parsed from m_baReplyBody on first use.
    mutable bool m_boParsed = false;
    mutable QJsonObject m_json;
    mutable QJsonParseError m_parseError{};
    int m_iErrorCode = 0;
    QString m_sErrorText;
    qint64 m_iTag = 0;
    int m_iState = StateMade;
    uint m_uiSequenceId;
    bool m_boStripArrayBrackets;
    // How often an "authentication required" answer has sent this request
    // back through a login; bounded to one so a rejected token cannot loop.
    int m_iRelogins = 0;
};
