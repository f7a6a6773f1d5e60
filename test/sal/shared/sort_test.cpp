// Shell sort of fixed-size elements against std::sort, including elements too large for the
// scratch element.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sal/core/alloc.h"
#include "sal/shared/sort.h"

namespace {

std::vector<std::string> g_asserts;

void record_assert(const char *expr, const char *, int) {
    g_asserts.push_back(expr);
}

class SortTest : public testing::Test {
  protected:
    void SetUp() override {
        g_asserts.clear();
        sal_assert_set(record_assert);
    }
    void TearDown() override { sal_assert_set(nullptr); }
};

// Elements of `size` bytes: a 32-bit key in the first 4 bytes, the rest a tag that follows the
// element, so that a sort that tears elements apart is seen.
int key_cmp(const void *a, const void *b) {
    uint32_t ka, kb;
    std::memcpy(&ka, a, 4);
    std::memcpy(&kb, b, 4);
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

std::vector<uint8_t> make_elements(std::mt19937 &rng, int count, int size, uint32_t key_range) {
    std::vector<uint8_t> v(static_cast<size_t>(count) * size);
    for (int i = 0; i < count; i++) {
        uint8_t *e = &v[static_cast<size_t>(i) * size];
        uint32_t key = rng() % key_range;
        std::memcpy(e, &key, 4);
        for (int j = 4; j < size; j++) e[j] = static_cast<uint8_t>(key * 7 + j);
    }
    return v;
}

std::vector<std::vector<uint8_t>> split(const std::vector<uint8_t> &v, int size) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < v.size(); i += size) out.emplace_back(&v[i], &v[i] + size);
    return out;
}

void expect_sorted_permutation(const std::vector<uint8_t> &before,
                               const std::vector<uint8_t> &after, int size) {
    auto a = split(before, size);
    auto b = split(after, size);
    std::sort(a.begin(), a.end());
    auto sorted_by_key = split(after, size);
    EXPECT_TRUE(std::is_sorted(
        sorted_by_key.begin(), sorted_by_key.end(),
        [](const auto &x, const auto &y) { return key_cmp(x.data(), y.data()) < 0; }));
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << "the elements are not the same as before";
}

TEST_F(SortTest, SortsLikeStdSort) {
    std::mt19937 rng(3);
    const int counts[] = {0, 1, 2, 3, 4, 5, 13, 14, 40, 41, 100, 1000, 5000};
    const int sizes[] = {4, 5, 12, 255};
    for (int size : sizes) {
        for (int count : counts) {
            for (uint32_t range : {3u, 1000000u}) {
                SCOPED_TRACE(testing::Message()
                             << "size " << size << " count " << count << " keys below " << range);
                auto v = make_elements(rng, count, size, range);
                auto before = v;
                EXPECT_EQ(_shr_sort(v.data(), count, size, key_cmp), 0);
                expect_sorted_permutation(before, v, size);
            }
        }
    }
    EXPECT_TRUE(g_asserts.empty());
}

TEST_F(SortTest, OrderedAndReversedInput) {
    std::vector<uint32_t> up(777), down(777);
    for (size_t i = 0; i < up.size(); i++) {
        up[i] = static_cast<uint32_t>(i);
        down[i] = static_cast<uint32_t>(up.size() - i);
    }
    auto expected_down = down;
    std::sort(expected_down.begin(), expected_down.end());
    auto expected_up = up;
    _shr_sort(up.data(), static_cast<int>(up.size()), 4, key_cmp);
    _shr_sort(down.data(), static_cast<int>(down.size()), 4, key_cmp);
    EXPECT_EQ(up, expected_up);
    EXPECT_EQ(down, expected_down);
}

// An element that does not fit the scratch trips the check; with a hook that returns, the array
// is still sorted and nothing past it is touched (the sanitizers watch the scratch).
TEST_F(SortTest, LargeElementsTripTheCheckAndStillSort) {
    std::mt19937 rng(4);
    for (int size : {256, 300, 1024}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        g_asserts.clear();
        const int count = 50;
        auto v = make_elements(rng, count, size, 20);
        auto before = v;
        EXPECT_EQ(_shr_sort(v.data(), count, size, key_cmp), 0);
        ASSERT_FALSE(g_asserts.empty());
        EXPECT_EQ(g_asserts[0], "size < (int)sizeof(tmp)");
        expect_sorted_permutation(before, v, size);
    }
}

TEST_F(SortTest, NothingToSortIsFine) {
    EXPECT_EQ(_shr_sort(nullptr, 0, 8, key_cmp), 0);
    EXPECT_EQ(_shr_sort(nullptr, 1, 8, key_cmp), 0);
    uint32_t two[2] = {2, 1};
    EXPECT_EQ(_shr_sort(two, 2, 4, nullptr), -4);
    EXPECT_EQ(_shr_sort(nullptr, 2, 4, key_cmp), -4);
}

}  // namespace
