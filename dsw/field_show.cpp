// Field processor dumps for engineers, printed on the console: so far the qualifier set.
#include "dsw/field.h"
#include "soc/drv/cm.h"

void _field_qset_dump(const char *prefix, const dsw_field_qset_t *qset, const char *suffix) {
    soc_cm_print("%s{", prefix != nullptr ? prefix : "");
    bool first = true;
    for (int q = 0; q < dswFieldQualCount; ++q) {
        if (!field_qset_test(*qset, q)) continue;
        soc_cm_print("%s%s", first ? "" : ", ", _field_qual_name(q));
        first = false;
    }
    int ids = 0;
    for (int i = 0; i < DSW_FIELD_USER_NUM_UDFS && qset->udf_id[i] != 0; ++i, ++ids) {
        soc_cm_print("%s%d", ids == 0 ? " : udf_id={" : ", ", qset->udf_id[i]);
    }
    if (ids > 0) soc_cm_print("}");
    soc_cm_print("}%s", suffix != nullptr ? suffix : "");
}
