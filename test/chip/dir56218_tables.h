// The synthetic table-check test chip's description (generated from
// test/chip/dir56218_tables.yaml): the DIR56218's with a sorted table of two copies, the L2
// side tables and the packet buffer's header tables and counts. Its features are the 10G test
// chip's rule.
#pragma once

#include "soc/chip.h"
#include "test/chip/dir56218_10g.h"

extern const soc_driver_t soc_driver_dir56218_tables;
int soc_features_dir56218_tables(int unit, soc_feature_t feature);
