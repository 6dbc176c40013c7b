/*
 * Passes the error text of any connected reply on unchanged.
 */
#include "RestApiFactory.h"

RestApiFactory::RestApiFactory(QObject *p_pParent)
    : QObject(p_pParent)
{
}

void RestApiFactory::OnRestApiReplyError(QString p_sError)
{
    emit RestApiReplyError(p_sError);
}
