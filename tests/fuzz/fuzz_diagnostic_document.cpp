// A gateway's diagnostic document as it arrives by multicast (one JSON
// object per datagram, refused when it repeats a key) or from the backend:
// read into the record with its interfaces and the cleaned, interpreted LTE
// modem replies.
#include "FuzzSupport.h"

#include "DiagnosticData.h"

#include <QJsonObject>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QJsonObject document;
    if (!DiagnosticData::parseDocument(FuzzSupport::bytes(data, size), &document))
        return 0;
    DiagnosticData record;
    record.fromJson(document);
    const int quality = record.mobileNetwork().signalQuality;
    FuzzSupport::check(quality >= 0 && quality <= 100, "signal quality outside 0-100",
                       QString::number(quality));
    for (const DiagnosticData::NetworkInterface &itf : record.interfaces())
        (void)itf.addresses.size();
    // Reading again replaces everything: the same document gives the same record.
    DiagnosticData again;
    again.fromJson(document);
    again.fromJson(document);
    FuzzSupport::check(again.serialNumber() == record.serialNumber()
                           && again.interfaces().size() == record.interfaces().size()
                           && again.mobileNetwork().signalQuality == quality,
                       "reading a document twice differs from reading it once");
    return 0;
}
