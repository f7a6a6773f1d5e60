// Module headers: the VaDur, VaDur2 and PBSMH field access and dumps.
#include "soc/vadur.h"

#include "sal/core/seam.h"

uint32_t soc_vadur_field_get(int unit, const void *hdr, int field) {
    (void)unit;
    (void)hdr;
    (void)field;
    QEL_SEAM("soc_vadur_field_get: VaDur module header fields");
    return 0;
}

void soc_vadur_dump(int unit, const char *prefix, const void *hdr) {
    (void)unit;
    (void)prefix;
    (void)hdr;
    QEL_SEAM("soc_vadur_dump: VaDur module header dump");
}

void soc_vadur2_dump(int unit, const char *prefix, const void *hdr) {
    (void)unit;
    (void)prefix;
    (void)hdr;
    QEL_SEAM("soc_vadur2_dump: VaDur2 module header dump");
}

uint32_t soc_pbsmh_field_get(int unit, const void *hdr, int field) {
    (void)unit;
    (void)hdr;
    (void)field;
    QEL_SEAM("soc_pbsmh_field_get: PBSMH header fields");
    return 0;
}

void soc_pbsmh_dump(int unit, const char *prefix, const void *hdr) {
    (void)unit;
    (void)prefix;
    (void)hdr;
    QEL_SEAM("soc_pbsmh_dump: PBSMH header dump");
}
