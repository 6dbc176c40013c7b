#pragma once

#include "UserSettings.h"

#include <QString>

// The account the connections page dials PPTP links with, in the user
// settings: the user in the clear, the password sealed for the current user
// (base64 of a protected blob), never as plain text. No page has a field for
// it; the program's command line option sets it (PptpAccount).
namespace PptpAccountStore {

inline const QString &kUserKey = UserSettings::kPptpUser;
inline const QString &kPasswordKey = UserSettings::kPptpPassword;

// Checks and stores the account; false (with the reason) when a value is
// empty, holds a blank, a tab, "%" or a line break (the service's protocol
// cannot carry those), or the settings cannot be written. Nothing is
// written when a value is refused.
bool store(const QString &p_sUser, const QString &p_sPassword, QString *p_pWhy = nullptr);

// The account's user; empty when none is stored.
QString user();

// The account's password; empty when absent or when it cannot be opened
// (plain text, another user's blob, a damaged value).
QString password();

// The account is complete: a user and a password that opens.
bool isSet();

} // namespace PptpAccountStore
