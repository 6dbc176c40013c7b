#include "VpnDumpReader.h"

#include "BaseObject.h"
#include "DataManager.h"
#include "JsonText.h"
#include "StoreTables.h"
#include "VpnObject.h"

#include <QJsonObject>
#include <algorithm>
#include <cstring>

namespace {

// Distinct values shared per key, and keys that share values: enough for
// the words that repeat (types, states, descriptions, parent ids), bounded
// for keys whose values never do (host names, own ids).
constexpr int kSharedValuesPerKey = 256;
constexpr int kKeysSharingValues = 4096;

// A whole number whose text is already its attribute text: up to 15
// digits (a double holds it exactly), not "-0".
bool isPlainInteger(const JsonCursor::Scalar &p_scalar)
{
    int i = p_scalar.size > 0 && p_scalar.raw[0] == '-' ? 1 : 0;
    const int digits = p_scalar.size - i;
    if (digits < 1 || digits > 15)
        return false;
    for (; i < p_scalar.size; ++i) {
        if (p_scalar.raw[i] < '0' || p_scalar.raw[i] > '9')
            return false;
    }
    return !(p_scalar.size == 2 && p_scalar.raw[0] == '-' && p_scalar.raw[1] == '0');
}

} // namespace

VpnDumpReader::VpnDumpReader(const QString &p_sLoggedUser)
    : m_sLoggedUser(p_sLoggedUser)
{
}

bool VpnDumpReader::read(const QByteArray &p_baJson, StoreTables *p_pTables, ClientTexts *p_pClient,
                         QString *p_psError)
{
    JsonCursor cursor(p_baJson);
    m_pCursor = &cursor;
    bool ok = cursor.peek() == JsonCursor::Object && cursor.enterObject();
    QString key;
    while (ok && cursor.nextKey(&key)) {
        if (key == QLatin1String("data") && cursor.peek() == JsonCursor::Array)
            ok = readVpnList(p_pTables);
        else if (key == QLatin1String("client") && cursor.peek() == JsonCursor::Object)
            ok = readClient(p_pClient);
        else
            ok = cursor.skipValue();
    }
    ok = ok && cursor.finish();
    m_pCursor = nullptr;
    if (ok)
        return true;

    if (p_psError) {
        *p_psError = cursor.failed() ? cursor.errorString()
                                     : QStringLiteral("the document is not a JSON object");
    }
    dropNodes(0);
    for (BaseObject *object : qAsConst(p_pTables->owned))
        delete object;
    *p_pTables = StoreTables();
    *p_pClient = ClientTexts();
    return false;
}

bool VpnDumpReader::readVpnList(StoreTables *p_pTables)
{
    if (!m_pCursor->enterArray())
        return false;
    while (m_pCursor->nextElement()) {
        if (m_pCursor->peek() != JsonCursor::Object) {
            if (!m_pCursor->skipValue())
                return false;
            continue;
        }
        if (!readObject(ObjectVpn, QString(), -1, false))
            return false;
        // A VPN's objects are filed once it is read whole, before the next.
        fileChildren(0, p_pTables);
        p_pTables->fileVpn(static_cast<VpnObject *>(m_nodes.at(0).pObject));
        m_nodes.clear();
    }
    return !m_pCursor->failed();
}

bool VpnDumpReader::readClient(ClientTexts *p_pClient)
{
    if (!m_pCursor->enterObject())
        return false;
    QString key;
    while (m_pCursor->nextKey(&key)) {
        QString *text = nullptr;
        if (key == QLatin1String("crt")) {
            p_pClient->boCert = true;
            text = &p_pClient->sCert;
        } else if (key == QLatin1String("key")) {
            p_pClient->boKey = true;
            text = &p_pClient->sKey;
        } else if (key == QLatin1String("ca")) {
            p_pClient->boCa = true;
            text = &p_pClient->sCa;
        }
        if (text && m_pCursor->peek() == JsonCursor::String) {
            JsonCursor::Scalar scalar;
            if (!m_pCursor->readScalar(&scalar))
                return false;
            *text = JsonCursor::decodeString(scalar);
            continue;
        }
        if (text)
            text->clear();
        if (!m_pCursor->skipValue())
            return false;
    }
    return !m_pCursor->failed();
}

bool VpnDumpReader::readObject(int p_iType, const QString &p_sKind, int p_iParent, bool p_boWrapper)
{
    const int self = m_nodes.size();
    Node node;
    node.pObject = DataManager::build(p_iType, QJsonObject(), p_iParent >= 0 ? m_nodes.at(p_iParent).pObject : nullptr);
    node.sKind = p_sKind;
    node.iType = p_iType;
    m_nodes.append(node);
    if (!m_pCursor->enterObject())
        return false;

    if (m_members.size() <= m_iDepth)
        m_members.resize(m_iDepth + 1);
    m_members[m_iDepth].clear();
    ++m_iDepth;
    bool boData = false; // the object stood for its "data" array
    bool ok = true;
    QString key;
    while (ok && m_pCursor->nextKey(&key)) {
        const JsonCursor::Kind kind = m_pCursor->peek();
        if (boData) {
            ok = m_pCursor->skipValue();
        } else if (p_boWrapper && kind == JsonCursor::Array && key == QLatin1String("data")) {
            // Nothing else of the object counts: what was read of it goes.
            dropNodes(self);
            boData = true;
            ok = m_pCursor->enterArray();
            while (ok && m_pCursor->nextElement()) {
                if (m_pCursor->peek() == JsonCursor::Object)
                    ok = readObject(p_iType, p_sKind, p_iParent, false);
                else
                    ok = m_pCursor->skipValue();
            }
            ok = ok && !m_pCursor->failed();
        } else if (kind == JsonCursor::Object) {
            // A nested object under a kind word holds children; under any
            // other key it is dropped.
            const int type = BaseObject::TypeOfKind(key);
            ok = type < 0 ? m_pCursor->skipValue() : readObject(type, key, self, true);
        } else if (kind == JsonCursor::Array) {
            ok = m_pCursor->skipValue();
        } else {
            JsonCursor::Scalar scalar;
            ok = m_pCursor->readScalar(&scalar);
            if (ok)
                m_members[m_iDepth - 1].append(Member{key, attributeText(key, scalar)});
        }
    }
    --m_iDepth;
    if (!ok || m_pCursor->failed())
        return false;
    if (!boData) {
        setAttributes(self, m_members[m_iDepth]);
        link(p_iParent, self);
    }
    return true;
}

QString VpnDumpReader::attributeText(const QString &p_sKey, const JsonCursor::Scalar &p_scalar)
{
    static const QString s_sTrue = QStringLiteral("1");
    static const QString s_sFalse = QStringLiteral("0");
    switch (p_scalar.kind) {
    case JsonCursor::True:
        return s_sTrue;
    case JsonCursor::False:
        return s_sFalse;
    case JsonCursor::String:
        if (p_scalar.escaped)
            return JsonCursor::decodeString(p_scalar);
        break;
    case JsonCursor::Number:
        if (!isPlainInteger(p_scalar))
            return JsonText::numberToText(JsonCursor::numberValue(p_scalar));
        break;
    default:
        return QString();
    }
    // A string without escapes, or a whole number written as its text:
    // the raw text decides, and a value seen before shares its string.
    auto cache = m_values.find(p_sKey.constData());
    if (cache == m_values.end() && m_values.size() < kKeysSharingValues)
        cache = m_values.insert(p_sKey.constData(), QHash<QByteArray, QString>());
    const QByteArray raw = QByteArray::fromRawData(p_scalar.raw, p_scalar.size);
    if (cache != m_values.end()) {
        const auto it = cache->constFind(raw);
        if (it != cache->constEnd())
            return *it;
    }
    const QString text = QString::fromUtf8(p_scalar.raw, p_scalar.size);
    if (cache != m_values.end() && cache->size() < kSharedValuesPerKey)
        cache->insert(QByteArray(p_scalar.raw, p_scalar.size), text);
    return text;
}

const VpnDumpReader::Layout &VpnDumpReader::layoutOf(const QVector<Member> &p_members)
{
    // Objects at one depth mostly follow each other with the same keys.
    if (m_lastLayout.size() <= m_iDepth)
        m_lastLayout.resize(m_iDepth + 1);
    const Layout *last = m_lastLayout.at(m_iDepth);
    if (last && last->keysInTextOrder.size() == p_members.size()) {
        bool same = true;
        for (int i = 0; i < p_members.size() && same; ++i)
            same = last->keysInTextOrder.at(i) == p_members.at(i).sKey.constData();
        if (same)
            return *last;
    }
    QVector<const void *> keys;
    keys.reserve(p_members.size());
    for (const Member &member : p_members)
        keys.append(member.sKey.constData());
    const QByteArray signature(reinterpret_cast<const char *>(keys.constData()),
                               keys.size() * static_cast<int>(sizeof(const void *)));
    auto it = m_layouts.find(signature);
    if (it == m_layouts.end()) {
        Layout layout;
        layout.keysInTextOrder = keys;
        QVector<int> order(p_members.size());
        for (int i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&p_members](int a, int b) { return p_members.at(a).sKey < p_members.at(b).sKey; });
        layout.keys = new AttributeTable::Keys;
        for (int i : qAsConst(order))
            layout.keys->names.append(p_members.at(i).sKey);
        layout.order = order;
        it = m_layouts.insert(signature, layout);
    }
    m_lastLayout[m_iDepth] = &*it;
    return *it;
}

void VpnDumpReader::setAttributes(int p_iNode, QVector<Member> &p_members)
{
    if (p_members.isEmpty())
        return;
    const Layout &layout = layoutOf(p_members);
    QVector<QString> values;
    values.reserve(p_members.size());
    for (int i : layout.order)
        values.append(std::move(p_members[i].sValue));
    m_nodes.at(p_iNode).pObject->m_attributes = AttributeTable(layout.keys, std::move(values));
}

void VpnDumpReader::link(int p_iParent, int p_iChild)
{
    if (p_iParent < 0)
        return;
    Node &parent = m_nodes[p_iParent];
    if (parent.iLastChild < 0)
        parent.iFirstChild = p_iChild;
    else
        m_nodes[parent.iLastChild].iNext = p_iChild;
    parent.iLastChild = p_iChild;
}

void VpnDumpReader::dropNodes(int p_iFirst)
{
    for (int i = p_iFirst; i < m_nodes.size(); ++i)
        delete m_nodes.at(i).pObject;
    // Only nodes from p_iFirst on were linked to them: nodes are linked
    // when read whole, and these were all read after p_iFirst.
    m_nodes.resize(p_iFirst);
}

void VpnDumpReader::fileChildren(int p_iNode, StoreTables *p_pTables)
{
    QVector<int> children;
    for (int child = m_nodes.at(p_iNode).iFirstChild; child >= 0; child = m_nodes.at(child).iNext)
        children.append(child);
    // The kinds' constructors meet the kind keys in ascending order, and
    // the elements of one key in array order.
    std::stable_sort(children.begin(), children.end(),
                     [this](int a, int b) { return m_nodes.at(a).sKind < m_nodes.at(b).sKind; });
    BaseObject *parent = m_nodes.at(p_iNode).pObject;
    for (int child : qAsConst(children)) {
        fileChildren(child, p_pTables);
        const Node &node = m_nodes.at(child);
        BaseObject *filed = p_pTables->file(node.iType, node.pObject, parent, m_sLoggedUser);
        if (filed)
            parent->enterChild(filed, filed->GetId());
    }
}
