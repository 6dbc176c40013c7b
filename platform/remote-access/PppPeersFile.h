#pragma once

#include "RasTypes.h"

#include <QString>

// A phone-book entry stored as a pppd options file. The entry's own members
// are kept on a comment line so that reading it back gives the same record;
// the option lines below it are what pppd acts on.
class PppPeersFile final
{
public:
    // The record a new entry starts from.
    static Ras::Entry defaultEntry();
    // Names that can be stored: letters, digits, ".", "_", "-", not starting with ".".
    static bool isValidEntryName(const QString &p_sName);
    static QString text(const Ras::Entry &p_entry);
    // False when the text holds no entry line.
    static bool parse(const QString &p_sText, Ras::Entry *p_pEntry);

    static bool write(const QString &p_sPath, const Ras::Entry &p_entry);
    static bool read(const QString &p_sPath, Ras::Entry *p_pEntry);

private:
    PppPeersFile() = delete;
};
