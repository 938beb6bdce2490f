// Decoding through libqmg and BMP writing of 4096 x 4096 pictures, each
// figure set against a limit measured in the same run: memset of the same
// bytes into fresh and into warm memory, one fwrite of the same file. Every
// decode is checked against a slow reference decode before its figures
// count.
//
//   build/bench/bench/core/core_bench [--benchmark_filter=...]
//   QMG_BENCH_DIR=folder  where the BMP files go (default: bench_output)

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "export/bmp_format.h"
#include "libqmg/qmg.h"
#include "picture_bytes.h"
#include "tests/support/qmg_reference.h"

namespace {

// Heap use, to show what a decode allocates: every operator new of the
// program passes through here.
std::atomic<size_t> HeapNow{0};
// Highest HeapNow since the last reset. It only rises by itself, so DecodeFileHeap sets it back
// before each decode that it measures.
std::atomic<size_t> HeapPeak{0};

} // namespace

// Puts the size into a 16-byte header in front of the block, so that delete can subtract exactly
// what was added here. The header is wider than a size_t so that the address handed out keeps the
// 16-byte alignment of malloc's block.
void* operator new(size_t size) {
    void* block = std::malloc(size + 16);
    if (block == nullptr)
        throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    size_t now = HeapNow += size;
    size_t peak = HeapPeak.load();
    // A failed exchange loads the current peak into `peak`, so the loop ends once this total is
    // stored or another thread has stored one at least as high.
    while (now > peak && !HeapPeak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + 16;
}
void* operator new[](size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    if (p == nullptr)
        return;
    // The block that malloc gave starts 16 bytes before the address handed out, and only that
    // start may be freed.
    void* block = static_cast<char*>(p) - 16;
    HeapNow -= *static_cast<size_t*>(block);
    std::free(block);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
// The sized forms need no use of their size, since the header in front of the block holds it.
void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, size_t) noexcept {
    operator delete(p);
}

// The library allocates with calloc and frees with free; the link wraps
// both (-Wl,--wrap), so that its blocks count in the same figures. Other
// blocks that the program frees pass through.
extern "C" void* __real_calloc(size_t count, size_t size);
// Under --wrap the linker binds the __real_ names to the C library's functions. Calling plain free
// inside its wrapper would come back to the wrapper.
extern "C" void __real_free(void* block);

namespace {

struct CallocBlock {
    void* block;
    size_t size;
};
// The counted calloc blocks that are still live; a null block marks a free slot. When all 16 slots
// are taken, a further block is still handed out but does not enter the figures.
CallocBlock CallocBlocks[16];

} // namespace

extern "C" void* __wrap_calloc(size_t count, size_t size) {
    void* block = __real_calloc(count, size);
    if (block == nullptr)
        return nullptr;
    for (CallocBlock& slot : CallocBlocks)
        if (slot.block == nullptr) {
            // calloc returns null when count * size overflows, so the product is exact here.
            slot = {block, count * size};
            size_t now = HeapNow += slot.size;
            size_t peak = HeapPeak.load();
            while (now > peak && !HeapPeak.compare_exchange_weak(peak, now)) {
            }
            break;
        }
    return block;
}

// Subtracts a block only when __wrap_calloc recorded it. Blocks of operator new come from malloc
// and have no slot, so the free in operator delete does not count them a second time.
extern "C" void __wrap_free(void* block) {
    for (CallocBlock& slot : CallocBlocks)
        if (block != nullptr && slot.block == block) {
            HeapNow -= slot.size;
            // The slot is emptied before the block is freed, because a later calloc may return the
            // same address.
            slot = {nullptr, 0};
        }
    __real_free(block);
}

namespace {

// A multiple of 4, as BenchQmgFile needs. One picture has 16,777,216 pixels: 16 MiB at depth 8, 48
// MiB at depth 24. PrintSummary's heading spells the size out, so both change together.
constexpr int32_t Side = 4096;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Ratios are taken between medians of the two sides' times, measured in
// turn in the same iterations, so that a stall of the machine (page cache
// write-back, another process) that hits one side once does not decide it.
double Median(std::vector<double> times) {
    if (times.empty())
        return 0;
    // `times` is a copy, so sorting does not disturb the caller's list. For 1, 2, 4, 9 the result
    // is (2 + 4) / 2 = 3.
    std::sort(times.begin(), times.end());
    size_t middle = times.size() / 2;
    return times.size() % 2 != 0 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

// A generated file with what is needed to check and rate its decodes. The reference decode is kept
// as a hash only, so that its pixels need not stay in memory beside those being measured.
struct BenchPicture {
    std::vector<uint8_t> file;
    qmg_info header;
    uint64_t records;
    uint64_t pixelsHash; // of the reference decode
};

// Bytes of a row without padding: 4096 at depth 8 and 12,288 at depth 24.
size_t RowBytes(const qmg_info& h) {
    return size_t(h.width) * size_t(h.depth / 8);
}

// The obvious decoder, one pixel at a time: what the fast one must match.
std::vector<uint8_t> ReferenceDecode(const BenchPicture& picture) {
    return ReferencePixels(picture.file,
                           picture.header.depth == 8 ? QMG_LAYOUT_INDEX : QMG_LAYOUT_BGR);
}

BenchPicture MakePicture(PictureKind kind, int32_t depth) {
    BenchPicture picture;
    picture.file = BenchQmgFile(kind, depth, Side);
    const std::vector<uint8_t>& file = picture.file;
    picture.header = QMG_INFO_INIT;
    qmg_decoder* decoder = qmg_decoder_new();
    qmg_input input = {file.data(), file.size(), 0, 1};
    qmg_summary summary = QMG_SUMMARY_INIT;
    // The header is read first and the summary second, through the same decoder. A failure ends
    // the program, since no figure would mean anything without a valid picture.
    if (qmg_decoder_read_header(decoder, &input, &picture.header) != QMG_OK ||
        qmg_decoder_summarise(decoder, &input, &summary) != QMG_OK)
        std::abort();
    qmg_decoder_free(decoder);
    picture.records = summary.records;
    std::vector<uint8_t> reference = ReferenceDecode(picture);
    picture.pixelsHash = Fnv1a64(reference.data(), reference.size());
    return picture;
}

// Makes each picture at first use and keeps it, so that generation and the slow reference decode
// run once per kind and depth, outside the timed spans. The returned reference stays valid because
// inserting into a std::map does not move its elements.
const BenchPicture& Picture(PictureKind kind, int32_t depth) {
    static std::map<int, BenchPicture> made;
    // Distinct as long as depths stay below 100: Mixed at 24 gives 124.
    int key = int(kind) * 100 + depth;
    auto found = made.find(key);
    if (found == made.end())
        found = made.emplace(key, MakePicture(kind, depth)).first;
    return found->second;
}

// The whole file in the natural layout, rows back to back: the viewer's load.
void Decode(const BenchPicture& picture, uint8_t* pixels) {
    const std::vector<uint8_t>& file = picture.file;
    if (qmg_decode_memory(file.data(), file.size(), nullptr, pixels,
                          ptrdiff_t(RowBytes(picture.header)), nullptr) != QMG_OK)
        std::abort();
}

// Compares hashes over the picture's pixel bytes. On a mismatch the benchmark is already marked as
// failed, and the caller has to return without recording a figure.
bool Verify(benchmark::State& state, const BenchPicture& picture, const uint8_t* pixels) {
    if (Fnv1a64(pixels, picture.header.pixel_bytes) == picture.pixelsHash)
        return true;
    state.SkipWithError("decoded pixels differ from the reference decode");
    return false;
}

// New pages for every use, so that each first touch faults them in.
uint8_t* FreshMemory(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null. The caller gives the pages back
    // with munmap and the same size.
    if (p == MAP_FAILED)
        std::abort();
    return static_cast<uint8_t*>(p);
}

// The figures of the last run of each benchmark, for the summary.
struct Figure {
    double ratio;
    // 0 stands for no limit; DecodeWarm uses it, and PrintSummary then prints no verdict.
    double limit;
    bool atMost; // the ratio must be at most (else at least) the limit
    const char* what;
};
// Keyed by the printed name: the library may call a benchmark several times while it settles the
// iteration count, and the last call's figure replaces the earlier ones.
std::map<std::string, Figure> Figures;
// Records per second by the same names, filled by DecodeWarm.
std::map<std::string, double> RecordRates;

// Times a decode into pages never touched before, then a memset into another fresh mapping of the
// same size. Both spans include the mapping and its page faults, so the ratio of the medians shows
// what decoding adds to merely filling new memory.
void DecodeFresh(benchmark::State& state, PictureKind kind, int32_t depth) {
    const BenchPicture& picture = Picture(kind, depth);
    size_t bytes = picture.header.pixel_bytes;
    std::vector<double> decodeTimes;
    std::vector<double> memsetTimes;
    bool verified = false;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        uint8_t* pixels = FreshMemory(bytes);
        Decode(picture, pixels);
        // Keeps the compiler from dropping the writes or moving them past the clock reading.
        benchmark::ClobberMemory();
        Clock::time_point t1 = Clock::now();
        // Checked in the first iteration only, and after t1, so that hashing enters no measured
        // time.
        if (!verified && !(verified = Verify(state, picture, pixels)))
            return;
        munmap(pixels, bytes);

        Clock::time_point t2 = Clock::now();
        uint8_t* block = FreshMemory(bytes);
        std::memset(block, 0x5A, bytes);
        benchmark::ClobberMemory();
        Clock::time_point t3 = Clock::now();
        munmap(block, bytes);

        decodeTimes.push_back(Seconds(t1 - t0));
        memsetTimes.push_back(Seconds(t3 - t2));
        // Only the decode counts as the iteration's time, which takes effect through UseManualTime
        // in RegisterAll; otherwise the memset and the check would be included.
        state.SetIterationTime(Seconds(t1 - t0));
    }
    double ratio = Median(decodeTimes) / Median(memsetTimes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["records/s"] = benchmark::Counter(
        double(picture.records) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_fresh_memset"] = ratio;
    // A decode of 12 ms against a memset of 10 ms gives 1.2 and meets 1.3. Noise, with a record
    // for every pixel, is allowed 2.0.
    Figures[std::string("decode fresh ") + KindNames[kind] + " " + std::to_string(depth)] = {
        ratio, kind == Noise ? 2.0 : 1.3, true, "time / fresh memset"};
}

// Decodes again and again into one block whose pages are already present, so that page faults play
// no part, and compares with a memset of that same block.
void DecodeWarm(benchmark::State& state, PictureKind kind, int32_t depth) {
    const BenchPicture& picture = Picture(kind, depth);
    size_t bytes = picture.header.pixel_bytes;
    uint8_t* pixels = FreshMemory(bytes);
    // Touches the pages before any timing starts.
    std::memset(pixels, 0, bytes);
    Decode(picture, pixels);
    if (!Verify(state, picture, pixels)) {
        munmap(pixels, bytes);
        return;
    }
    std::vector<double> decodeTimes;
    std::vector<double> memsetTimes;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        Decode(picture, pixels);
        benchmark::ClobberMemory();
        Clock::time_point t1 = Clock::now();
        // This overwrites the decoded picture, which is why the pixels are verified before the
        // loop and not after it.
        std::memset(pixels, 0x5A, bytes);
        benchmark::ClobberMemory();
        Clock::time_point t2 = Clock::now();
        decodeTimes.push_back(Seconds(t1 - t0));
        memsetTimes.push_back(Seconds(t2 - t1));
        state.SetIterationTime(Seconds(t1 - t0));
    }
    munmap(pixels, bytes);
    double ratio = Median(decodeTimes) / Median(memsetTimes);
    // Taken from the median decode for the summary, while the "records/s" counter below is worked
    // out by the library from the total time.
    double recordRate = double(picture.records) / Median(decodeTimes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["records/s"] = benchmark::Counter(
        double(picture.records) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_warm_memset"] = ratio;
    std::string name = std::string("decode warm ") + KindNames[kind] + " " + std::to_string(depth);
    RecordRates[name] = recordRate;
    Figures[name] = {ratio, 0, true, "time / warm memset"};
}

// An unset or empty QMG_BENCH_DIR gives "bench_output" under the working directory. Missing parent
// folders are created too, and a folder already there is no error.
std::string OutputFolder() {
    const char* folder = std::getenv("QMG_BENCH_DIR");
    std::string path = folder != nullptr && *folder != '\0' ? folder : "bench_output";
    std::filesystem::create_directories(path);
    return path;
}

// Writing the decoded picture, held top-down as the viewer holds it, through
// the save path, against one fwrite of the finished file's bytes.
void WriteBmp(benchmark::State& state, int32_t depth) {
    const BenchPicture& picture = Picture(Mixed, depth);
    const qmg_info& h = picture.header;
    std::vector<uint8_t> pixels(h.pixel_bytes);
    Decode(picture, pixels.data());
    if (!Verify(state, picture, pixels.data()))
        return;
    std::vector<uint8_t> info(SurfaceBitmapInfoSize(h.depth));
    // At depth 8 the colour table is taken from the QMG file's own bytes right after its header;
    // depth 24 has none.
    PutSurfaceBitmapInfo(info.data(), int32_t(h.width), int32_t(h.height), h.depth, true,
                         h.depth == 8 ? picture.file.data() + QMG_HEADER_SIZE : nullptr);
    std::string folder = OutputFolder();
    std::string saved = folder + "/save_" + std::to_string(depth) + ".bmp";
    std::string plain = folder + "/fwrite_" + std::to_string(depth) + ".bmp";

    // The finished file, made once by the save path and checked.
    std::remove(saved.c_str());
    if (SaveBmpFile(saved.c_str(), info.data(), pixels.data(), int32_t(h.height), true) !=
        StagedFileDone) {
        state.SkipWithError("cannot save");
        return;
    }
    std::vector<uint8_t> image;
    {
        FILE* in = std::fopen(saved.c_str(), "rb");
        image.resize(size_t(std::filesystem::file_size(saved)));
        if (in == nullptr || std::fread(image.data(), 1, image.size(), in) != image.size())
            std::abort();
        std::fclose(in);
    }
    size_t rowSize = RowBytes(h);
    // Row y from the top must be row y + 1 counted from the file's end: row 0 fills the last
    // rowSize bytes. Comparing without padding works because 4096 and 12,288 are both multiples of
    // 4, to which BMP rows are padded.
    for (int32_t y = 0; y < int32_t(h.height); ++y)
        if (std::memcmp(image.data() + image.size() - size_t(y + 1) * rowSize,
                        pixels.data() + size_t(y) * rowSize, rowSize) != 0) {
            state.SkipWithError("written rows are not the picture's, bottom row first");
            return;
        }

    std::vector<double> saveTimes;
    std::vector<double> fwriteTimes;
    for (auto _ : state) {
        // Both files go before the clock starts, so that each side creates its file anew and no
        // deletion is timed.
        std::remove(saved.c_str());
        std::remove(plain.c_str());
        // Each side goes first in every other iteration, so that neither
        // pays more often for what the other left to the file system.
        bool saveFirst = saveTimes.size() % 2 == 0;
        double saveTime = 0;
        double fwriteTime = 0;
        StagedFileStatus status = StagedFileDone;
        bool whole = true;
        for (int side = 0; side < 2; ++side) {
            Clock::time_point t0 = Clock::now();
            // With saveFirst true, side 0 saves and side 1 calls fwrite. With it false, side 0
            // fails the comparison and calls fwrite, and side 1 saves.
            if ((side == 0) == saveFirst) {
                status = SaveBmpFile(saved.c_str(), info.data(), pixels.data(), int32_t(h.height),
                                     false);
                saveTime = Seconds(Clock::now() - t0);
            } else {
                FILE* out = std::fopen(plain.c_str(), "wb");
                whole = out != nullptr &&
                        std::fwrite(image.data(), 1, image.size(), out) == image.size();
                // fclose comes before `whole` in the condition so that the file is closed even
                // after a short fwrite. Its result counts, since buffered bytes may fail to reach
                // the file only here, and it belongs in the timed span for the same reason.
                whole = out != nullptr && std::fclose(out) == 0 && whole;
                fwriteTime = Seconds(Clock::now() - t0);
            }
        }
        if (status != StagedFileDone || !whole) {
            state.SkipWithError("a write failed");
            return;
        }
        saveTimes.push_back(saveTime);
        fwriteTimes.push_back(fwriteTime);
        state.SetIterationTime(saveTime);
    }
    std::remove(saved.c_str());
    std::remove(plain.c_str());
    // Turned round against the decode ratios, because this is a speed: 30 ms for fwrite and 40 ms
    // for the save give 0.75, which meets the lower limit of 0.6.
    double ratio = Median(fwriteTimes) / Median(saveTimes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
    state.counters["x_fwrite_speed"] = ratio;
    Figures["write BMP " + std::to_string(depth)] = {ratio, 0.6, false, "speed / one fwrite"};
}

// What a whole-file decode allocates beyond the picture: the library's
// record of the decoder, whatever the picture's size.
constexpr double DecoderHeapLimit = 4096;

// Measures memory instead of time: how far the heap rises above its level before the decode, less
// the picture itself.
void DecodeFileHeap(benchmark::State& state, int32_t depth) {
    const BenchPicture& picture = Picture(Mixed, depth);
    size_t extra = 0;
    for (auto _ : state) {
        size_t before = HeapNow.load();
        // Without this reset the peak of an earlier benchmark would hide the one looked for here.
        HeapPeak = before;
        std::vector<uint8_t> pixels(picture.header.pixel_bytes);
        Decode(picture, pixels.data());
        size_t peak = HeapPeak.load() - before;
        // The pixel vector is allocated after `before` was read, so its bytes are in the peak and
        // come off again. At depth 8, a peak of 16,777,616 leaves 400. The comparison keeps the
        // unsigned subtraction from wrapping.
        extra = peak > pixels.size() ? peak - pixels.size() : 0;
        if (Fnv1a64(pixels.data(), pixels.size()) != picture.pixelsHash) {
            state.SkipWithError("decoded pixels differ from the reference decode");
            return;
        }
    }
    state.counters["heap_beyond_picture"] = double(extra);
    Figures["heap beyond picture " + std::to_string(depth)] = {double(extra), DecoderHeapLimit,
                                                               true, "bytes, qmg_decode_memory"};
}

// Registers eight benchmarks for each depth, under names such as "decode_fresh/flat_8" that
// --benchmark_filter matches. The decode and write benchmarks set their own iteration times and so
// need UseManualTime.
void RegisterAll() {
    for (int32_t depth : {8, 24}) {
        for (PictureKind kind : {Flat, Mixed, Noise}) {
            std::string suffix = std::string(KindNames[kind]) + "_" + std::to_string(depth);
            benchmark::RegisterBenchmark(("decode_fresh/" + suffix).c_str(), DecodeFresh, kind,
                                         depth)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("decode_warm/" + suffix).c_str(), DecodeWarm, kind, depth)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("write_bmp/mixed_" + std::to_string(depth)).c_str(), WriteBmp,
                                     depth)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        // Three iterations are enough, as the result is a byte count and not a time that has to
        // settle.
        benchmark::RegisterBenchmark(("decode_file_heap/mixed_" + std::to_string(depth)).c_str(),
                                     DecodeFileHeap, depth)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
}

// Prints what the benchmarks left in Figures and RecordRates, in name order. A benchmark that the
// filter left out has no row.
void PrintSummary() {
    std::printf("\nSummary (4096 x 4096; limits measured in this run)\n");
    std::printf("  %-28s %12s  %-22s %8s  %s\n", "figure", "value", "measure", "limit", "met");
    for (const auto& [name, f] : Figures) {
        if (f.limit == 0 && name.rfind("decode warm", 0) == 0) {
            std::printf("  %-28s %12.3f  %-22s %8s\n", name.c_str(), f.ratio, f.what, "-");
            continue;
        }
        // The direction depends on the figure: times and heap bytes must not exceed the limit, the
        // write speed must not fall below it.
        bool met = f.atMost ? f.ratio <= f.limit : f.ratio >= f.limit;
        std::printf("  %-28s %12.3f  %-22s %s%7.2f  %s\n", name.c_str(), f.ratio, f.what,
                    f.atMost ? "<=" : ">=", f.limit, met ? "yes" : "NO");
    }
    for (const auto& [name, rate] : RecordRates) {
        // Only noise is held to the record rate, as its runs are single pixels. Its 16,777,216
        // records at 1e9 per second allow about 16.8 ms for a decode.
        if (name.find("noise") == std::string::npos)
            continue;
        std::printf("  %-28s %12.3g  %-22s %s%7.0e  %s\n", name.c_str(), rate, "records / s",
                    ">=", 1e9, rate >= 1e9 ? "yes" : "NO");
    }
}

} // namespace

// Initialize takes the library's own flags out of argv, and anything it leaves unrecognised ends
// the program with 1. Registration has to come before the run, and the summary after it, since the
// benchmarks fill the figures. A missed limit shows only as "NO" in the table; the exit code stays
// 0.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
