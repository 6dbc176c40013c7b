/*
 * Stores the path prefix that RESTServer compares with a request's path.
 */
#include "RESTRequestListener.h"

RESTRequestListener::RESTRequestListener(const QString &p_sPrefix, QObject *p_pParent)
    : QObject(p_pParent)
    , m_sPrefix(p_sPrefix)
{
}
