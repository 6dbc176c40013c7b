/*
 * Reads a VPN list from JSON text, whole or in growing pieces, and files the objects it builds in
 * StoreTables. For a piece, scanUnits finds how far the text consists of whole units, and
 * readUnits steps a state machine through that part, going on later from the step it had reached.
 * Each VPN becomes a tree of nodes in m_nodes, which is filed children first and cleared before
 * the next VPN. The calls are begin(), any number of more() with the same growing buffer, then
 * end(), which alone tells whether the text was read.
 */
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
    // "1.0" and "1e3" fail here at their first character that is no digit, so attributeText makes
    // their text from the number's value instead.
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

VpnDumpReader::~VpnDumpReader()
{
    // Nodes still listed belong to a VPN that was not read whole; objects already filed belong to
    // the tables.
    dropNodes(0);
}

bool VpnDumpReader::read(const QByteArray &p_baJson, StoreTables *p_pTables, ClientTexts *p_pClient,
                         QString *p_psError)
{
    begin(p_pTables, p_pClient);
    return end(p_baJson, p_psError);
}

void VpnDumpReader::begin(StoreTables *p_pTables, ClientTexts *p_pClient)
{
    dropNodes(0);
    m_pTables = p_pTables;
    m_pClient = p_pClient;
    m_pOwnCursor = std::make_unique<JsonCursor>();
    m_pCursor = m_pOwnCursor.get();
    m_step = Started;
    m_pText = nullptr;
    m_iTextSize = 0;
    m_scan = UnitScan();
}

void VpnDumpReader::more(const char *p_pText, int p_iSize, bool p_boAll)
{
    // Ignored without begin(), after the last step, and for a text shorter than the previous one:
    // the scan's offsets count from the start of one growing text.
    if (!m_pCursor || m_step == Done || m_step == Failed || p_iSize < m_iTextSize)
        return;
    m_pText = p_pText;
    m_iTextSize = p_iSize;
    // The whole text needs no scan: every unit of it is there.
    if (!p_boAll)
        scanUnits(p_pText, p_iSize);
    m_boMore = !p_boAll;
    // The cursor is shown a partial text only up to iWhole, because the rest may break off inside
    // a value: "12" could be the start of "123".
    m_pCursor->setText(p_pText, p_boAll ? p_iSize : m_scan.iWhole, !p_boAll);
    readUnits();
}

bool VpnDumpReader::end(const QByteArray &p_baWhole, QString *p_psError)
{
    if (!m_pCursor)
        return false; // never begun
    // The objects built so far came from the buffer given to more(). If the whole text is at
    // another address or shorter, they are dropped and reading starts over from its beginning.
    if (m_iTextSize > 0 && (p_baWhole.constData() != m_pText || p_baWhole.size() < m_iTextSize)) {
        // Not the text the pieces were of.
        dropAll();
        begin(m_pTables, m_pClient);
    }
    m_boMore = false;
    m_pCursor->setText(p_baWhole.constData(), p_baWhole.size(), false);
    readUnits();
    // Everything short of Done is a failure, including a text that ends halfway through the list.
    const bool ok = m_step == Done;
    QString error;
    if (!ok) {
        // A document that starts with an array is refused at the first step without a cursor
        // error, hence the fixed text. The message is fetched now because the cursor is destroyed
        // below.
        error = m_pCursor->failed() ? m_pCursor->errorString()
                                    : QStringLiteral("the document is not a JSON object");
    }
    // From here more() and end() do nothing until the next begin().
    m_pCursor = nullptr;
    m_pOwnCursor.reset();
    m_pText = nullptr;
    m_iTextSize = 0;
    if (ok)
        return true;
    if (p_psError)
        *p_psError = error;
    dropAll();
    return false;
}

// Deletes all that the tables own, not only what this reader filed, so tables handed to begin()
// lose their contents when the reading fails.
void VpnDumpReader::dropAll()
{
    dropNodes(0);
    if (m_pTables) {
        for (BaseObject *object : qAsConst(m_pTables->owned))
            delete object;
        *m_pTables = StoreTables();
    }
    if (m_pClient)
        *m_pClient = ClientTexts();
}

// Looks at new bytes only, keeping depth and string state in m_scan between calls, and moves
// iWhole to the end of the last whole unit. In {"data":[{},{"id" it moves to 1, 9, 11 and 12, then
// stays until the second element closes.
void VpnDumpReader::scanUnits(const char *p_pText, int p_iSize)
{
    UnitScan &scan = m_scan;
    int i = scan.iScanned;
    while (i < p_iSize) {
        if (scan.boString) {
            // Most of the text is strings: on to the quote that ends this
            // one, a quote after an odd run of backslashes being part of it.
            const char *quote = nullptr;
            while (i < p_iSize) {
                quote = static_cast<const char *>(std::memchr(p_pText + i, '"', p_iSize - i));
                if (!quote)
                    break;
                int backslashes = 0;
                // Counts back as far as the string's start and not just to i, since the
                // backslashes may have been scanned in an earlier call.
                for (const char *c = quote - 1; c >= p_pText + scan.iStringStart && *c == '\\'; --c)
                    ++backslashes;
                i = static_cast<int>(quote - p_pText);
                if (backslashes % 2 == 0)
                    break;
                ++i;
                quote = nullptr;
            }
            if (!quote) {
                // The string goes on beyond this piece: boString stays set, and the next call
                // looks for its end from here.
                i = p_iSize;
                break;
            }
            scan.boString = false;
            // Only the first string after the opening bracket or a comma is a key; in
            // {"name":"data"} the second string must not count as one.
            if (scan.iDepth == 1 && scan.boKeyNext) {
                scan.boKeyNext = false;
                // The raw bytes are compared, so a "data" key written with escapes is missed. Its
                // array is then one single unit, which is read later but no differently.
                scan.boDataKey = i - scan.iStringStart == 4 && std::memcmp(p_pText + scan.iStringStart, "data", 4) == 0;
            }
            ++i;
            continue;
        }
        switch (p_pText[i]) {
        case '"':
            scan.boString = true;
            scan.iStringStart = i + 1;
            break;
        case '{':
        case '[':
            ++scan.iDepth;
            if (scan.iDepth == 1) {
                scan.iWhole = i + 1;
                scan.boKeyNext = true;
            } else if (scan.iDepth == 2 && p_pText[i] == '[' && scan.boDataKey) {
                scan.boInData = true;
                scan.iWhole = i + 1;
            }
            break;
        case '}':
        case ']':
            --scan.iDepth;
            // Back at depth 1 a top-level value has ended, and at depth 0 the document.
            if (scan.iDepth <= 1) {
                scan.boInData = false;
                scan.iWhole = i + 1;
            } else if (scan.iDepth == 2 && scan.boInData) {
                scan.iWhole = i + 1;
            }
            break;
        // A number or a word has no closing sign, so only the comma after it shows that it is
        // whole.
        case ',':
            if (scan.iDepth == 1) {
                scan.iWhole = i + 1;
                scan.boKeyNext = true;
                scan.boDataKey = false;
            } else if (scan.iDepth == 2 && scan.boInData) {
                scan.iWhole = i + 1;
            }
            break;
        default:
            break;
        }
        ++i;
    }
    scan.iScanned = i;
}

void VpnDumpReader::readUnits()
{
    JsonCursor &cursor = *m_pCursor;
    while (m_step != Done && m_step != Failed) {
        // Each pass reads one unit and can be undone: m_step moves on only after success, and the
        // mark allows a return to the unit's start.
        const JsonCursor::Mark mark = cursor.mark();
        bool ok = true;
        switch (m_step) {
        case Started:
            ok = cursor.peek() == JsonCursor::Object && cursor.enterObject();
            if (ok)
                m_step = InObject;
            break;
        case InObject: {
            QString key;
            if (!cursor.nextKey(&key)) {
                // A false answer from nextKey() means the end of the object or a stop; failed()
                // tells them apart.
                ok = !cursor.failed();
                if (ok)
                    m_step = Closed;
            } else if (key == QLatin1String("data") && cursor.peek() == JsonCursor::Array) {
                ok = cursor.enterArray();
                if (ok)
                    m_step = InVpnList;
            } else if (key == QLatin1String("client") && cursor.peek() == JsonCursor::Object) {
                ok = readClient(m_pClient);
            } else {
                ok = cursor.skipValue();
            }
            break;
        }
        case InVpnList:
            if (!cursor.nextElement()) {
                ok = !cursor.failed();
                if (ok)
                    m_step = InObject;
            } else if (cursor.peek() != JsonCursor::Object) {
                ok = cursor.skipValue();
            } else {
                // m_nodes is empty between VPNs, so this one becomes node 0.
                ok = readObject(ObjectVpn, QString(), -1, false);
                if (ok) {
                    // A VPN's objects are filed once it is read whole,
                    // before the next.
                    fileChildren(0, m_pTables);
                    // Comes after the children because fileVpn may discard the VPN, and discard()
                    // must then see the objects filed under it.
                    m_pTables->fileVpn(static_cast<VpnObject *>(m_nodes.at(0).pObject));
                    // Not dropNodes(): the objects now belong to the tables or have been deleted
                    // by discard().
                    m_nodes.clear();
                }
            }
            break;
        case Closed:
            // Only white space may follow, which only the whole text shows.
            if (m_boMore)
                return;
            ok = cursor.finish();
            if (ok)
                m_step = Done;
            break;
        case Done:
        case Failed:
            break;
        }
        if (ok)
            continue;
        if (cursor.starved()) {
            // Read again once more of the text is there.
            dropNodes(0);
            cursor.rewind(mark);
            return;
        }
        m_step = Failed;
    }
}

bool VpnDumpReader::readClient(ClientTexts *p_pClient)
{
    if (!m_pCursor->enterObject())
        return false;
    QString key;
    while (m_pCursor->nextKey(&key)) {
        QString *text = nullptr;
        // The flag records that the key was there, whatever its value; with a value that is no
        // string, the text is left empty.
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

// Reads one object into a new node, nested objects into nodes after it, and links it to its parent
// only when it was read whole. With p_boWrapper, an object holding a "data" array stands for the
// array's elements. A false answer leaves its nodes in m_nodes for the caller to drop.
bool VpnDumpReader::readObject(int p_iType, const QString &p_sKind, int p_iParent, bool p_boWrapper)
{
    const int self = m_nodes.size();
    Node node;
    // Built from an empty JSON object; setAttributes fills in the attributes once all members are
    // known.
    node.pObject = DataManager::build(p_iType, QJsonObject(), p_iParent >= 0 ? m_nodes.at(p_iParent).pObject : nullptr);
    node.sKind = p_sKind;
    node.iType = p_iType;
    // Listed before anything is read, so that dropNodes() finds the object if the reading stops.
    m_nodes.append(node);
    if (!m_pCursor->enterObject())
        return false;

    // One member list per depth, as a nested object is read while the members of the outer one are
    // still being gathered.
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
                // An element takes the wrapper's place, with the same type, kind and parent:
                // {"data":[{},{}]} gives the parent two children and no object for the wrapper.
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
            // The list is looked up again for each member, because a nested readObject() may have
            // resized m_members and moved it.
            if (ok)
                m_members[m_iDepth - 1].append(Member{key, attributeText(key, scalar)});
        }
    }
    // Reached after a stop as well, so the depth is right when the unit is read again.
    --m_iDepth;
    if (!ok || m_pCursor->failed())
        return false;
    // For a wrapper there is nothing left to do: its own node is gone and its elements have linked
    // themselves.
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
    // Wraps the raw bytes without copying them, which is enough for the lookup. The string "5" and
    // the number 5 have the same raw text here and share one value.
    const QByteArray raw = QByteArray::fromRawData(p_scalar.raw, p_scalar.size);
    if (cache != m_values.end()) {
        const auto it = cache->constFind(raw);
        if (it != cache->constEnd())
            return *it;
    }
    const QString text = QString::fromUtf8(p_scalar.raw, p_scalar.size);
    // The stored key is a real copy, since the cache outlives the text being read. When the cache
    // is full, the value is simply not shared.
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
        // Keys are compared by the address of their characters, not by text; a mismatch only leads
        // to the slower lookup below.
        for (int i = 0; i < p_members.size() && same; ++i)
            same = last->keysInTextOrder.at(i) == p_members.at(i).sKey.constData();
        if (same)
            return *last;
    }
    QVector<const void *> keys;
    keys.reserve(p_members.size());
    for (const Member &member : p_members)
        keys.append(member.sKey.constData());
    // The addresses in text order make up the lookup key. The layout's names share the same string
    // data and keep it alive, so an address cannot pass to a different key while the layout
    // exists.
    const QByteArray signature(reinterpret_cast<const char *>(keys.constData()),
                               keys.size() * static_cast<int>(sizeof(const void *)));
    auto it = m_layouts.find(signature);
    if (it == m_layouts.end()) {
        Layout layout;
        layout.keysInTextOrder = keys;
        QVector<int> order(p_members.size());
        for (int i = 0; i < order.size(); ++i)
            order[i] = i;
        // Sorts positions instead of members: for "name", "id" the order becomes 1, 0 and the
        // names "id", "name". setAttributes uses the same order to put the values beside their
        // names.
        std::sort(order.begin(), order.end(),
                  [&p_members](int a, int b) { return p_members.at(a).sKey < p_members.at(b).sKey; });
        layout.keys = new AttributeTable::Keys;
        for (int i : qAsConst(order))
            layout.keys->names.append(p_members.at(i).sKey);
        layout.order = order;
        it = m_layouts.insert(signature, layout);
    }
    // Keeps a pointer into m_layouts, so its entries must not move or be removed while
    // m_lastLayout is in use.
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
    // Children form a chain of indices, which stay valid when m_nodes grows. With children 3 and
    // 5, the parent has first 3 and last 5, and node 3 has next 5.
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
        // The child's own children go first: file() may discard the child, and whether it is then
        // deleted or kept depends on what was filed under it.
        fileChildren(child, p_pTables);
        const Node &node = m_nodes.at(child);
        // The answer may be an object filed earlier under the same id, and node.pObject may be
        // deleted by now, so only the answer is used from here on.
        BaseObject *filed = p_pTables->file(node.iType, node.pObject, parent, m_sLoggedUser);
        if (filed)
            parent->enterChild(filed, filed->GetId());
    }
}
