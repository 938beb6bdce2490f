// Decoding through libqmg in every layout, against the BGR decode of the
// same picture and against memset of the same output bytes, both measured
// in the same rounds: flat, mixed and noise pictures of 4096 x 4096 at both
// depths, into warm memory, rows back to back. Every layout's pixels are
// checked against the reference decode before its figures count.
//
//   build/bench/bench/core/layout_bench [rounds [kind [depth]]]
//   rounds 9 by default; kind flat, mixed or noise; depth 8 or 24

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "libqmg/qmg.h"
#include "picture_bytes.h"
#include "tests/support/qmg_reference.h"

namespace {

constexpr int32_t Side = 4096;
// Each layout's decode, as a multiple of the BGR decode's time.
constexpr double LayoutLimit = 1.3;

using Clock = std::chrono::steady_clock;

struct LayoutName {
    qmg_layout layout;
    const char* name;
};
const LayoutName Layouts[] = {{QMG_LAYOUT_BGR, "BGR"},
                              {QMG_LAYOUT_INDEX, "INDEX"},
                              {QMG_LAYOUT_RGB, "RGB"},
                              {QMG_LAYOUT_BGRA, "BGRA"},
                              {QMG_LAYOUT_RGBA, "RGBA"}};
constexpr size_t LayoutCount = sizeof Layouts / sizeof Layouts[0];

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const size_t middle = times.size() / 2;
    return times.size() % 2 != 0 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

bool Applies(int depth, qmg_layout layout) {
    return depth == 8 || layout != QMG_LAYOUT_INDEX;
}

double DecodeSeconds(const std::vector<uint8_t>& file, qmg_layout layout, uint8_t* pixels) {
    qmg_decode_options options = QMG_DECODE_OPTIONS_INIT;
    options.layout = layout;
    const ptrdiff_t stride = ptrdiff_t(Side) * qmg_layout_bytes(layout);
    const Clock::time_point start = Clock::now();
    if (qmg_decode_memory(file.data(), file.size(), &options, pixels, stride, nullptr) != QMG_OK)
        std::abort();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double MemsetSeconds(uint8_t* pixels, size_t bytes) {
    const Clock::time_point start = Clock::now();
    std::memset(pixels, 0x5A, bytes);
    // Read one byte back, so that the store is not dropped.
    volatile uint8_t last = pixels[bytes - 1];
    (void)last;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The figures of one picture: false when a layout's pixels are wrong.
bool RunPicture(PictureKind kind, int depth, int rounds, std::vector<uint8_t>* pixels, int* unmet) {
    const std::vector<uint8_t> file = BenchQmgFile(kind, depth, Side);
    const size_t area = size_t(Side) * Side;
    for (const LayoutName& layout : Layouts) {
        if (!Applies(depth, layout.layout))
            continue;
        const size_t bytes = area * size_t(qmg_layout_bytes(layout.layout));
        DecodeSeconds(file, layout.layout, pixels->data());
        const std::vector<uint8_t> expected = ReferencePixels(file, layout.layout);
        if (expected.size() != bytes || std::memcmp(expected.data(), pixels->data(), bytes) != 0) {
            std::printf("%s %d-bit %s: decoded pixels differ from the reference decode\n",
                        KindNames[kind], depth, layout.name);
            return false;
        }
    }
    // The layouts in turn in every round, so that a stall of the machine
    // that hits one round does not decide a ratio.
    std::vector<double> decodeTimes[LayoutCount], memsetTimes[LayoutCount];
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < LayoutCount; ++i) {
            if (!Applies(depth, Layouts[i].layout))
                continue;
            const size_t bytes = area * size_t(qmg_layout_bytes(Layouts[i].layout));
            decodeTimes[i].push_back(DecodeSeconds(file, Layouts[i].layout, pixels->data()));
            memsetTimes[i].push_back(MemsetSeconds(pixels->data(), bytes));
        }
    const double natural = Median(decodeTimes[0]);
    for (size_t i = 0; i < LayoutCount; ++i) {
        if (!Applies(depth, Layouts[i].layout))
            continue;
        const double decode = Median(decodeTimes[i]);
        const double ratio = decode / natural;
        const bool met = ratio <= LayoutLimit;
        *unmet += met ? 0 : 1;
        // Per byte written: a layout of 4 bytes a pixel stores a third more
        // than BGR, and flat pictures cost little more than their stores.
        const double perByte = ratio * 3 / qmg_layout_bytes(Layouts[i].layout);
        std::printf("  %-6s %2d  %-6s %9.2f  %8.2f  <=%4.1f %-3s  %8.2f  %8.2f\n", KindNames[kind],
                    depth, Layouts[i].name, decode * 1e3, ratio, LayoutLimit, met ? "yes" : "NO",
                    perByte, decode / Median(memsetTimes[i]));
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::vector<uint8_t> pixels(size_t(Side) * Side * 4);
    std::memset(pixels.data(), 0, pixels.size());
    std::printf("Layouts (%d x %d, warm memory, medians of %d rounds; limits measured in this "
                "run)\n",
                Side, Side, rounds);
    std::printf("  %-6s %2s  %-6s %9s  %8s  %-10s %8s  %8s\n", "kind", "d", "layout", "ms", "x BGR",
                "limit met", "per byte", "x memset");
    const std::string onlyKind = argc > 2 ? argv[2] : "";
    const int onlyDepth = argc > 3 ? std::atoi(argv[3]) : 0;
    int unmet = 0;
    for (int depth : {8, 24})
        for (PictureKind kind : {Flat, Mixed, Noise})
            if ((onlyKind.empty() || onlyKind == KindNames[kind]) &&
                (onlyDepth == 0 || onlyDepth == depth) &&
                !RunPicture(kind, depth, rounds, &pixels, &unmet))
                return 1;
    std::printf("%d of the layouts' ratios above %.1f x BGR\n", unmet, LayoutLimit);
    return 0;
}
