// Unit 0 attached as the table test chip (test/chip/dir56218_tables.yaml) for the shell command
// tests that need its tables, the DIR56218's driver put back after each test; the tables the
// DIR56218 lacks kept by the model as plain storage, one store per copy.
#pragma once

#include <initializer_list>

#include "host/chip/chip.h"
#include "soc/chip.h"
#include "soc/chip_ids.h"
#include "soc/mem.h"
#include "test/chip/dir56218_tables.h"
#include "test/shell/handler_run.h"
#include "test/soc/access/access_fixture.h"

namespace shelltest {

// Plain storage in the model for every copy of each table of a test chip.
inline void addTableStorage(std::initializer_list<soc_mem_t> mems) {
    for (soc_mem_t mem : mems) {
        const soc_mem_info_t *mi = soc_mem_info(0, mem);
        for (int blk = mi->minblock; blk <= mi->maxblock; ++blk) {
            if (((mi->blocks >> blk) & 1u) == 0) continue;
            ASSERT_TRUE(chip::switchChip().addTableStorage(soc_mem_addr(0, mem, blk, 0),
                                                           mi->index_max + 1, (mi->bytes + 3) / 4));
        }
    }
}

class TablesChipTest : public WithUnitDevice<accesstest::AccessTest> {
  protected:
    void SetUp() override {
        AccessTest::SetUp();
        slot_ = soc_chip_type_to_index(26);
        soc_base_driver_table[slot_] = &soc_driver_dir56218_tables;
        attach();
        ASSERT_EQ(SOC_CONTROL(0)->chip_driver, &soc_driver_dir56218_tables);
    }
    void TearDown() override {
        soc_base_driver_table[slot_] = &soc_driver_dir56218_a0;
        AccessTest::TearDown();
    }

  private:
    int slot_ = 0;
};

}  // namespace shelltest
