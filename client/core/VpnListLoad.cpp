/*
 * Feeds the pieces of one reply body to a VpnDumpReader that fills this object's own tables, then
 * hands those tables to the DataManager in one step. The first piece, or finish() when none came,
 * makes the reader, and finish() drops it whatever the outcome.
 */
#include "VpnListLoad.h"

#include "BaseObject.h"
#include "DataManager.h"
#include "RestApiManager.h"
#include "RestApiReply.h"

VpnListLoad::VpnListLoad(RestApiReply *p_pReply)
    : m_pReply(p_pReply)
{
    if (p_pReply)
        m_arrivals = QObject::connect(p_pReply, &RestApiReply::BodyArrived,
                                      [this](const QByteArray &p_baSoFar, qint64 p_iLength) { arrived(p_baSoFar, p_iLength); });
}

VpnListLoad::~VpnListLoad()
{
    // The connected lambda holds this, so it must not stay connected to a reply that outlives the
    // load.
    QObject::disconnect(m_arrivals);
    // Read and never filed: nobody else has seen these objects.
    m_pReader.reset();
    for (BaseObject *object : qAsConst(m_tables.owned))
        delete object;
}

bool VpnListLoad::reads(const RestApiReply *p_pReply) const
{
    return p_pReply && m_pReply.data() == p_pReply;
}

void VpnListLoad::start()
{
    // Made with the first piece: the user that logged in is known by then.
    DataManager::instance()->prepareVpnLoad();
    m_pReader = std::make_unique<VpnDumpReader>(RestApiManager::instance()->GetLoggedUser());
    m_pReader->begin(&m_tables, &m_client);
}

void VpnListLoad::arrived(const QByteArray &p_baSoFar, qint64 p_iLength)
{
    if (!m_pReader)
        start();
    m_pReader->more(p_baSoFar.constData(), p_baSoFar.size(), p_baSoFar.size() == p_iLength);
}

bool VpnListLoad::finish(const QByteArray &p_baWhole, QString *p_psError)
{
    if (!m_pReader)
        start();
    const bool ok = m_pReader->end(p_baWhole, p_psError);
    m_pReader.reset();
    if (!ok)
        return false;
    DataManager::instance()->takeVpnLoad(m_tables, m_client);
    // The store has the objects now; with the tables emptied, the destructor does not delete them.
    m_tables = StoreTables();
    return true;
}
