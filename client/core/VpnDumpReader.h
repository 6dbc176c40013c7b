#pragma once

#include "AttributeTable.h"
#include "JsonCursor.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <memory>

class BaseObject;
struct StoreTables;

// Reads the reply of "vpn?include=gw,user" from its text straight into data
// objects, with the outcome of DataManager::LoadVpnData on the same reply
// parsed into a QJsonObject: the same objects, attributes, children, filing
// order and current user. Only the memory differs: no document is built,
// objects of a kind that carry the same keys share one key table, and
// repeated values share one string.
class VpnDumpReader
{
public:
    // The "client" object's texts; a member that is present but not a
    // string gives an empty text, as QJsonValue::toString does.
    struct ClientTexts
    {
        bool boCert = false;
        bool boKey = false;
        bool boCa = false;
        QString sCert;
        QString sKey;
        QString sCa;
    };

    // p_sLoggedUser: the user name that makes a loaded user the current one.
    explicit VpnDumpReader(const QString &p_sLoggedUser);
    ~VpnDumpReader();

    // Fills p_pTables (empty on entry) and p_pClient. A text that is not a
    // readable JSON object answers false with the reason in p_psError,
    // leaves both empty and releases every object it built.
    bool read(const QByteArray &p_baJson, StoreTables *p_pTables, ClientTexts *p_pClient,
              QString *p_psError);

    // The same read of a text that arrives in pieces: begin, then more()
    // with the text so far each time more of it came (the same bytes at
    // its start, the buffer may have moved; p_boAll: nothing more will
    // come), then end() with the whole text, which answers as read() does.
    // Each VPN of the list is read as soon as its text is whole. An end()
    // whose text does not start where the pieces were reads it from the
    // start.
    void begin(StoreTables *p_pTables, ClientTexts *p_pClient);
    void more(const char *p_pText, int p_iSize, bool p_boAll = false);
    bool end(const QByteArray &p_baWhole, QString *p_psError);

private:
    enum Step { Started, InObject, InVpnList, Closed, Done, Failed };
    // Where the text so far holds whole units: the top object's members
    // and, inside its "data" array, whole elements. The cursor is shown no
    // more than that, so no VPN is read in part only to be read again.
    struct UnitScan
    {
        int iScanned = 0;
        int iWhole = 0;
        int iDepth = 0;
        bool boString = false;
        int iStringStart = 0;
        bool boKeyNext = false;
        bool boDataKey = false;
        bool boInData = false;
    };

    void scanUnits(const char *p_pText, int p_iSize);
    // Reads the units the cursor sees, up to the text's end or a fault.
    void readUnits();
    // Back to before begin(): every object read released.
    void dropAll();

    // An object built from the text, not filed yet: its children follow
    // it in m_nodes and are linked in text order.
    struct Node
    {
        BaseObject *pObject = nullptr;
        QString sKind; // the key it was listed under
        int iType = 0;
        int iFirstChild = -1;
        int iLastChild = -1;
        int iNext = -1;
    };
    struct Member
    {
        QString sKey;
        QString sValue;
    };
    struct Layout
    {
        QVector<const void *> keysInTextOrder;
        QExplicitlySharedDataPointer<AttributeTable::Keys> keys;
        QVector<int> order; // member index of each sorted key
    };

    bool readClient(ClientTexts *p_pClient);
    // The object at the cursor as an object of p_iType listed under
    // p_sKind below m_nodes[p_iParent] (-1: none). p_boWrapper: the value
    // of a kind key, which stands for its "data" array when it has one.
    bool readObject(int p_iType, const QString &p_sKind, int p_iParent, bool p_boWrapper);
    void setAttributes(int p_iNode, QVector<Member> &p_members);
    const Layout &layoutOf(const QVector<Member> &p_members);
    QString attributeText(const QString &p_sKey, const JsonCursor::Scalar &p_scalar);
    void link(int p_iParent, int p_iChild);
    // Releases the objects of m_nodes from p_iFirst on and drops the nodes.
    void dropNodes(int p_iFirst);
    // Files the children of m_nodes[p_iNode], each after its own children,
    // as the kinds' constructors would have.
    void fileChildren(int p_iNode, StoreTables *p_pTables);

    QString m_sLoggedUser;
    JsonCursor *m_pCursor = nullptr;
    std::unique_ptr<JsonCursor> m_pOwnCursor;
    StoreTables *m_pTables = nullptr;
    ClientTexts *m_pClient = nullptr;
    Step m_step = Started;
    bool m_boMore = false;
    const char *m_pText = nullptr;
    int m_iTextSize = 0;
    UnitScan m_scan;
    QVector<Node> m_nodes;
    int m_iDepth = 0;
    QVector<QVector<Member>> m_members; // by depth, reused
    QVector<const Layout *> m_lastLayout; // by depth
    // Key pointers in text order to the layout (QHash keeps values in place).
    QHash<QByteArray, Layout> m_layouts;
    // Per key: values seen under it (raw text to the shared string).
    QHash<const void *, QHash<QByteArray, QString>> m_values;
};
