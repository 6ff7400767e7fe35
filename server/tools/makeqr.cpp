// Writes a QR-code PNG: makeqr OUTPUT.png TEXT. Used to make the pictures under server/static.
#include <cstdio>
#include <cstring>
#include <zint.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: makeqr OUTPUT.png TEXT\n");
        return 2;
    }
    zint_symbol* s = ZBarcode_Create();
    s->symbology = BARCODE_QRCODE;
    s->input_mode = UNICODE_MODE;
    s->output_options |= BARCODE_QUIET_ZONES;
    s->option_1 = 2; // error correction M
    s->scale = 4;
    std::snprintf(s->outfile, sizeof s->outfile, "%s", argv[1]);
    int rc = ZBarcode_Encode_and_Print(
        s, reinterpret_cast<const unsigned char*>(argv[2]), static_cast<int>(std::strlen(argv[2])), 0);
    if (rc >= ZINT_ERROR) {
        std::fprintf(stderr, "makeqr: %s\n", s->errtxt);
        ZBarcode_Delete(s);
        return 1;
    }
    ZBarcode_Delete(s);
    return 0;
}
