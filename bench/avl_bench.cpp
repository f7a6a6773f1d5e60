// AVL tree operations against std::map on the same keys: a batch of inserts, lookups and deletes
// into a tree sized like the chip's L2 table shadow. BM_AvlRatio times both on each iteration;
// its "ratio" counter is the tree's cost in units of std::map's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "bench/bench_task.h"
#include "sal/shared/avl.h"

namespace {

// An L2-entry-like datum: the key (MAC and VLAN) first, then payload words.
struct Entry {
    uint32_t key;
    uint32_t words[3];
};

constexpr int kCapacity = 16384;
constexpr int kResident = 8192;  // entries that stay in the tree while the batch comes and goes
constexpr int kBatch = 1024;

// Three-way, without branches of its own: the walk's branch on the result is then the one
// unpredictable branch a level, as in std::map's walk on `<` (random keys mispredict either).
int entry_cmp(void *, const void *a, const void *b) {
    uint32_t ka = static_cast<const Entry *>(a)->key;
    uint32_t kb = static_cast<const Entry *>(b)->key;
    return int(ka > kb) - int(ka < kb);
}

struct Keys {
    std::vector<uint32_t> resident, batch;
    Keys() {
        std::mt19937 rng(2);
        // Even keys stay, odd keys come and go, so the two never meet.
        for (int i = 0; i < kResident; i++) resident.push_back(rng() & ~1u);
        for (int i = 0; i < kBatch; i++) batch.push_back(rng() | 1u);
    }
};

const Keys &keys() {
    static const Keys k;
    return k;
}

class AvlSide {
  public:
    AvlSide() {
        shr_avl_create(&tree_, nullptr, sizeof(Entry), kCapacity);
        for (uint32_t k : keys().resident) {
            Entry e = {k, {1, 2, 3}};
            shr_avl_insert(tree_, entry_cmp, &e);
        }
    }
    ~AvlSide() { shr_avl_destroy(tree_); }
    void pass() {
        for (uint32_t k : keys().batch) {
            Entry e = {k, {k, 0, 0}};
            shr_avl_insert(tree_, entry_cmp, &e);
        }
        uint32_t sum = 0;
        for (uint32_t k : keys().batch) {
            Entry e = {k, {}};
            if (shr_avl_lookup(tree_, entry_cmp, &e)) sum += e.words[0];
        }
        benchmark::DoNotOptimize(sum);
        for (uint32_t k : keys().batch) {
            Entry e = {k, {}};
            shr_avl_delete(tree_, entry_cmp, &e);
        }
    }

  private:
    shr_avl_tree *tree_ = nullptr;
};

class MapSide {
  public:
    MapSide() {
        for (uint32_t k : keys().resident) map_[k] = Entry{k, {1, 2, 3}};
    }
    void pass() {
        for (uint32_t k : keys().batch) map_[k] = Entry{k, {k, 0, 0}};
        uint32_t sum = 0;
        for (uint32_t k : keys().batch) {
            auto it = map_.find(k);
            if (it != map_.end()) sum += it->second.words[0];
        }
        benchmark::DoNotOptimize(sum);
        for (uint32_t k : keys().batch) map_.erase(k);
    }

  private:
    std::map<uint32_t, Entry> map_;
};

template <class Side>
void BM_Side(benchmark::State &state) {
    Side side;
    for (auto _ : state) side.pass();
    state.SetItemsProcessed(state.iterations() * kBatch * 3);
}
BENCHMARK(BM_Side<AvlSide>)->Name("BM_AvlOps");
BENCHMARK(BM_Side<MapSide>)->Name("BM_StdMapOps");

void BM_AvlRatio(benchmark::State &state) {
    AvlSide avl;
    MapSide map;
    benchtask::timeRatio(
        state, [&] { avl.pass(); }, [&] { map.pass(); });
}
BENCHMARK(BM_AvlRatio);

}  // namespace

int main(int argc, char **argv) {
    // Trees are created through the guarded allocator, which needs a kernel task.
    return benchtask::runAsTask(argc, argv);
}
