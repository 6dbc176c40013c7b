// Profiles as the service takes them: the text of LOADCFGDATA (with the
// account's certificate and key files embedded) and the file of LOADCFGFILE
// (with the files its lines name merged in), each evaluated by the profile
// checker, then the configuration view that GETCFG shows.
//
// Invariant: no secret block's content and no content of a file read on the
// way (the account's key, a file the profile names) ever appears in the
// view, in an error text or in a log line. The checker itself, the parser
// and the merger run underneath with the sanitizers watching.
#include "FuzzSupport.h"

#include "ControlInterface.h"
#include "ProfileEvaluator.h"
#include "ProfileParser.h"

#include <QDir>
#include <QFile>

namespace {

ControlInterface *g_pControl = nullptr;
QString g_sProfileDir;
// A line of the account's private key and of a file that is no PEM at all.
QString g_sKeyLine;
QString g_sOtherLine;

QByteArray readFixture(const QString &p_sName)
{
    QFile file(QStringLiteral(TESSAL_FUZZ_FILES) + QLatin1Char('/') + p_sName);
    if (!file.open(QIODevice::ReadOnly))
        FuzzSupport::fail("fixture file missing", file.fileName());
    return file.readAll();
}

void writeFile(const QString &p_sPath, const QByteArray &p_baData)
{
    QFile file(p_sPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        FuzzSupport::fail("sandbox file cannot be written", p_sPath);
    file.write(p_baData);
}

bool secretTag(const std::string &p_sTag)
{
    for (const char *t : {"key", "tls-auth", "tls-crypt", "tls-crypt-v2", "secret", "pkcs12",
                          "auth-user-pass", "http-proxy-user-pass"})
        if (p_sTag == t)
            return true;
    return false;
}

// Texts that must never be shown: the fixtures' secret lines and every
// distinctive line of the input's own secret blocks.
QStringList forbiddenTexts(const QByteArray &p_baInput)
{
    QStringList texts{g_sKeyLine, g_sOtherLine};
    OpenvpnEngine::ParsedProfile parsed;
    std::string error;
    if (!OpenvpnEngine::ProfileParser::parse(p_baInput.toStdString(), parsed, error))
        return texts;
    for (const OpenvpnEngine::ProfileBlock &block : parsed.blocks) {
        if (!secretTag(block.tag))
            continue;
        for (const std::string &line : OpenvpnEngine::ProfileParser::lines(block.content)) {
            const QByteArray text = QByteArray::fromStdString(line).trimmed();
            // Only lines that the input holds nowhere else can only have
            // come out of the secret block.
            if (text.size() >= 12 && p_baInput.count(text) == 1)
                texts << QString::fromUtf8(text);
        }
    }
    return texts;
}

void checkNothingShown(const QStringList &p_forbidden, const char *p_pszRoad)
{
    QString shown;
    const QMap<QString, QString> &view = g_pControl->getConfig();
    for (auto it = view.cbegin(); it != view.cend(); ++it) {
        const QString tag = it.key();
        if (tag.startsWith(QLatin1Char('<')))
            FuzzSupport::check(!secretTag(tag.mid(1, tag.size() - 2).toStdString()),
                               "the configuration view shows a secret block", tag);
        shown += it.key() + QLatin1Char('\n') + it.value() + QLatin1Char('\n');
    }
    QString error;
    g_pControl->lastError(&error);
    shown += error + QLatin1Char('\n') + FuzzSupport::messages().join(QLatin1Char('\n'));
    for (const QString &text : p_forbidden) {
        if (!text.isEmpty() && shown.contains(text))
            FuzzSupport::fail(p_pszRoad, QStringLiteral("shown: %1").arg(text));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::setUp(argc, argv);
    g_sProfileDir = FuzzSupport::sandbox() + QStringLiteral("/profile");
    QDir().mkpath(g_sProfileDir);
    for (const char *name : {"ca.crt", "client.crt", "client.key", "combined.pem", "other.txt"})
        writeFile(g_sProfileDir + QLatin1Char('/') + QLatin1String(name), readFixture(QLatin1String(name)));
    g_sKeyLine = QString::fromLatin1(readFixture(QStringLiteral("client.key")).split('\n').value(1));
    g_sOtherLine = QString::fromLatin1(readFixture(QStringLiteral("other.txt")).trimmed());
    // The account "fuzz@example" of the seeds' username lines has its files.
    FuzzSupport::writeSharedSettings({
        QStringLiteral("log_level=Debug"),
        QStringLiteral("ca_file=%1/ca.crt").arg(g_sProfileDir),
        QStringLiteral("[fuzz_example]"),
        QStringLiteral("cert_file=%1/client.crt").arg(g_sProfileDir),
        QStringLiteral("key_file=%1/client.key").arg(g_sProfileDir),
    });
    g_pControl = new ControlInterface();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QStringList forbidden = forbiddenTexts(input);

    // The checker alone: its message names a line and a fixed reason.
    const OpenvpnEngine::EvaluatedProfile evaluated = OpenvpnEngine::ProfileEvaluator::evaluate(input.toStdString());
    for (const QString &text : forbidden)
        FuzzSupport::check(!QString::fromStdString(evaluated.eval.message).contains(text),
                           "the checker's message repeats secret text", text);

    FuzzSupport::beginInput();
    g_pControl->loadConfigData(QString::fromUtf8(input), 0);
    checkNothingShown(forbidden, "LOADCFGDATA then GETCFG shows secret or file text");

    FuzzSupport::beginInput();
    const QString path = g_sProfileDir + QStringLiteral("/in.ovpn");
    writeFile(path, input);
    g_pControl->loadConfigFile(path, 0);
    checkNothingShown(forbidden, "LOADCFGFILE then GETCFG shows secret or file text");
    return 0;
}
