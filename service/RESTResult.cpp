/*
 * Only passes the parent on; the status starts at its default of 404.
 */
#include "RESTResult.h"

RESTResult::RESTResult(QObject *p_pParent)
    : QObject(p_pParent)
{
}
