#include "TessalResources.h"

#include <QFile>

#include <fontconfig/fontconfig.h>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerResources()
{
    Q_INIT_RESOURCE(tessal);
    Q_INIT_RESOURCE(tessal_map);
}

QString TessalResources::fontAliasPath()
{
    return QStringLiteral(":/fonts/tessal-fonts.conf");
}

bool TessalResources::init(QString *p_pError)
{
    registerResources();

    // Loaded into the current configuration (the one Qt's font database
    // queries) rather than through FONTCONFIG_FILE, so the system's own
    // configuration stays in force and nothing has to be written to disk.
    static bool s_boAliasLoaded = false;
    if (s_boAliasLoaded)
        return true;

    QFile file(fontAliasPath());
    if (!file.open(QIODevice::ReadOnly)) {
        if (p_pError)
            *p_pError = QStringLiteral("font alias not readable: %1").arg(file.errorString());
        return false;
    }
    const QByteArray xml = file.readAll();
    FcConfig *config = FcConfigGetCurrent();
    if (!config || !FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(xml.constData()), FcTrue)) {
        if (p_pError)
            *p_pError = QStringLiteral("fontconfig refused the font alias %1").arg(fontAliasPath());
        return false;
    }
    s_boAliasLoaded = true;
    return true;
}
