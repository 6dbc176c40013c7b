/*
 * Keeps one PPTP account in the user settings, its password sealed by DataProtection and written
 * as base64 text. store() checks, seals and writes; user() and password() read the settings anew
 * on each call, and isSet() relies on both.
 */
#include "PptpAccountStore.h"

#include "ControlProtocol.h"
#include "DataProtection.h"

#include <QDebug>

namespace PptpAccountStore {

namespace {

// Binds the sealed PPTP password to its purpose.
const QByteArray kPptpEntropy = QByteArrayLiteral("tessal-pptp-account");

// One argument of PPTPCONNECT; a tab is refused too, as the service trims
// white space at the end of a command.
bool isProtocolSafe(const QString &p_sText)
{
    return ControlProtocol::isLineArgument(p_sText) && !p_sText.contains(QLatin1Char('\t'));
}

bool fail(QString *p_pWhy, const QString &p_sText)
{
    // p_pWhy may be null when the caller wants no reason.
    if (p_pWhy)
        *p_pWhy = p_sText;
    return false;
}

} // namespace

bool store(const QString &p_sUser, const QString &p_sPassword, QString *p_pWhy)
{
    if (p_sUser.isEmpty() || p_sPassword.isEmpty())
        return fail(p_pWhy, QStringLiteral("the PPTP user and password must not be empty"));
    if (!isProtocolSafe(p_sUser) || !isProtocolSafe(p_sPassword))
        return fail(p_pWhy, QStringLiteral("the PPTP user and password must not hold a blank, a tab, \"%\" "
                                           "or a line break"));
    QByteArray plain = p_sPassword.toUtf8();
    QByteArray blob;
    // Sealing comes before the settings are touched, so when it fails the account stored earlier
    // stays as it was.
    const bool sealed = DataProtection::protectData(plain, kPptpEntropy, blob);
    DataProtection::wipe(plain);
    const QString notStored = QStringLiteral("the PPTP account could not be sealed or written to the user settings");
    if (!sealed)
        return fail(p_pWhy, notStored);
    const auto settings = UserSettings::open();
    settings->setValue(kUserKey, p_sUser);
    settings->setValue(kPasswordKey, QString::fromLatin1(blob.toBase64()));
    settings->sync();
    if (settings->status() != QSettings::NoError)
        return fail(p_pWhy, notStored);
    return true;
}

QString user()
{
    return UserSettings::open()->value(kUserKey).toString();
}

QString password()
{
    const QByteArray blob = QByteArray::fromBase64(UserSettings::open()->value(kPasswordKey).toString().toLatin1());
    QByteArray plain;
    // A missing setting decodes to an empty blob and ends here too.
    if (blob.isEmpty() || !DataProtection::unprotectData(blob, kPptpEntropy, plain)) {
        qWarning() << "PPTP account password missing or unreadable";
        return QString();
    }
    const QString text = QString::fromUtf8(plain);
    DataProtection::wipe(plain);
    return text;
}

bool isSet()
{
    // The password is really opened, so one that can no longer be unsealed counts as not set.
    // Without a user name it is not tried, which also avoids the warning.
    return !user().isEmpty() && !password().isEmpty();
}

} // namespace PptpAccountStore
