// The data-protection blob opener: any bytes handed to it (a stored password
// file, a settings value) either open to what was sealed with the same
// entropy or fail leaving the output as it was. Sealing the input and
// opening it again gives it back; a changed byte or entropy does not open.
#include "FuzzSupport.h"

#include "DataProtection.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const QByteArray entropy("fuzz-entropy");
    const QByteArray untouched("untouched");

    QByteArray plain = untouched;
    if (!DataProtection::unprotectData(input, entropy, plain))
        FuzzSupport::check(plain == untouched, "a failed open changed its output");

    QByteArray blob;
    FuzzSupport::check(DataProtection::protectData(input, entropy, blob), "sealing failed");
    QByteArray opened;
    FuzzSupport::check(DataProtection::unprotectData(blob, entropy, opened) && opened == input,
                       "a sealed input does not open to itself");
    QByteArray other = untouched;
    FuzzSupport::check(!DataProtection::unprotectData(blob, QByteArray("other"), other) && other == untouched,
                       "a blob opens with another entropy");
    if (!input.isEmpty()) {
        QByteArray damaged = blob;
        const int at = int(uchar(input.at(0))) % damaged.size();
        damaged[at] = char(damaged.at(at) ^ 0x01);
        QByteArray out = untouched;
        FuzzSupport::check(!DataProtection::unprotectData(damaged, entropy, out) && out == untouched,
                           "a damaged blob opens");
    }
    return 0;
}
