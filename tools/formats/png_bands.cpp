#include "tools/formats/png_bands.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <zlib.h>

namespace {

// The zlib stream goes out in IDAT chunks of this many bytes (the last one
// fewer): a size fixed in advance, so that the file never depends on when
// each band was ready.
constexpr size_t IdatChunkBytes = size_t(256) << 10;

// Rows are made, filtered and compressed about this many bytes at a time,
// and the compressed bytes taken from zlib this many at a time.
constexpr size_t PieceBytes = size_t(64) << 10;
constexpr size_t DeflateOutBytes = size_t(64) << 10;

void PutBigEndian32(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

// One chunk: length, type, data, and the CRC of type and data.
bool WriteChunk(FILE* out, const char* type, const uint8_t* data, size_t size) {
    uint8_t head[8];
    PutBigEndian32(head, uint32_t(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (size > 0)
        crc = crc32_z(crc, data, size);
    uint8_t tail[4];
    PutBigEndian32(tail, uint32_t(crc));
    return std::fwrite(head, 1, 8, out) == 8 &&
           (size == 0 || std::fwrite(data, 1, size, out) == size) &&
           std::fwrite(tail, 1, 4, out) == 4;
}

bool WriteHeadChunks(FILE* out, const PngBandSource& source) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t header[13];
    PutBigEndian32(header, uint32_t(source.width));
    PutBigEndian32(header + 4, uint32_t(source.height));
    header[8] = 8;                         // bits a sample
    header[9] = source.depth == 8 ? 3 : 2; // indexed, or RGB
    header[10] = 0;                        // deflate
    header[11] = 0;                        // the five filters
    header[12] = 0;                        // not interlaced
    if (std::fwrite(signature, 1, sizeof signature, out) != sizeof signature ||
        !WriteChunk(out, "IHDR", header, sizeof header))
        return false;
    if (source.depth != 8)
        return true;
    uint8_t palette[3 * 256];
    for (int entry = 0; entry < 256; ++entry) {
        palette[3 * entry] = source.palette[4 * entry + 2];
        palette[3 * entry + 1] = source.palette[4 * entry + 1];
        palette[3 * entry + 2] = source.palette[4 * entry];
    }
    return WriteChunk(out, "PLTE", palette, sizeof palette);
}

// The zlib stream, cut into IDAT chunks as it comes.
struct IdatSink {
    FILE* out;
    std::vector<uint8_t> chunk; // grows as needed, so a small picture takes little
    bool failed;
};

void PutIdat(IdatSink* sink, const uint8_t* bytes, size_t size) {
    while (size > 0 && !sink->failed) {
        const size_t take = std::min(size, IdatChunkBytes - sink->chunk.size());
        sink->chunk.insert(sink->chunk.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (sink->chunk.size() == IdatChunkBytes) {
            sink->failed = !WriteChunk(sink->out, "IDAT", sink->chunk.data(), sink->chunk.size());
            sink->chunk.clear();
        }
    }
}

bool EndIdat(IdatSink* sink) {
    if (!sink->failed && !sink->chunk.empty())
        sink->failed = !WriteChunk(sink->out, "IDAT", sink->chunk.data(), sink->chunk.size());
    return !sink->failed;
}

// What one thread needs to compress bands: its deflate stream and buffers.
struct BandCompressor {
    z_stream zlib;
    bool started;
    std::vector<uint8_t> rows;     // rows decoded from records
    std::vector<uint8_t> filtered; // rows with their filter bytes
    std::vector<uint8_t> previous; // the row before the piece, at depth 24
    std::vector<uint8_t> out;
};

// zlib's own allocations, written once when made: zlib reads parts of its
// tables before it writes them, and a page first read and then written
// costs a fault that stops every processor running the program's threads
// (a flush of their address caches), which on a virtual machine took more
// time than the compression.
voidpf WrittenAlloc(voidpf, uInt items, uInt size) {
    const size_t bytes = size_t(items) * size;
    void* memory = std::malloc(bytes);
    if (memory != nullptr)
        std::memset(memory, 0, bytes);
    return memory;
}

void FreeAlloc(voidpf, voidpf memory) {
    std::free(memory);
}

bool StartBandCompressor(BandCompressor* compressor) {
    std::memset(&compressor->zlib, 0, sizeof compressor->zlib);
    compressor->zlib.zalloc = WrittenAlloc;
    compressor->zlib.zfree = FreeAlloc;
    // Raw deflate (the zlib framing is put around the bands) with zlib's
    // run-length strategy: matches at distance 1 only, as fast at any
    // level, and on unfiltered indexes and on RGB rows filtered as below it
    // makes files no larger than the usual level 6 in a fraction of its
    // time (the README shows the figures). A band loses nothing by
    // starting without the bytes before it, which distance 1 never needs.
    compressor->started = deflateInit2(&compressor->zlib, 1, Z_DEFLATED, -15, 8, Z_RLE) == Z_OK;
    compressor->out.resize(DeflateOutBytes);
    return compressor->started;
}

void EndBandCompressor(BandCompressor* compressor) {
    if (compressor->started)
        deflateEnd(&compressor->zlib);
    compressor->started = false;
}

// Filters `count` rows of the band into compressor->filtered. `above` is the
// row before the first one in the same band, or null.
void FilterRows(BandCompressor* compressor, int32_t depth, const uint8_t* rows, size_t rowBytes,
                size_t count, const uint8_t* above) {
    compressor->filtered.resize(count * (rowBytes + 1));
    uint8_t* out = compressor->filtered.data();
    for (size_t y = 0; y < count; ++y, rows += rowBytes, out += rowBytes + 1) {
        if (depth == 8) {
            out[0] = 0; // None
            std::memcpy(out + 1, rows, rowBytes);
            continue;
        }
        // A row like the one above is all zeros under Up; any other row, of
        // runs along it, is mostly zeros under Sub: one comparison instead
        // of trying the filters. Red and blue change places on the way.
        const uint8_t* previous = y > 0 ? rows - rowBytes : above;
        if (previous != nullptr && std::memcmp(rows, previous, rowBytes) == 0) {
            out[0] = 2; // Up
            std::memset(out + 1, 0, rowBytes);
            continue;
        }
        out[0] = 1; // Sub
        uint8_t* rgb = out + 1;
        rgb[0] = rows[2];
        rgb[1] = rows[1];
        rgb[2] = rows[0];
        for (size_t at = 3; at < rowBytes; at += 3) {
            rgb[at] = uint8_t(rows[at + 2] - rows[at - 1]);
            rgb[at + 1] = uint8_t(rows[at + 1] - rows[at - 2]);
            rgb[at + 2] = uint8_t(rows[at] - rows[at - 3]);
        }
    }
}

// Where a band's compressed bytes go: the ordered output (BandRun below).
struct BandOutput {
    void (*emit)(void* context, size_t index, const uint8_t* bytes, size_t size);
    void* context;
    size_t index;
};

// Compresses one band into its own deflate stream: ended by a sync flush,
// or, for the band that ends the picture, by the stream's end. Returns the
// Adler-32 and length of its filtered rows.
bool CompressBand(BandCompressor* compressor, const PngBandSource& source, const PngBand& band,
                  const BandOutput& output, uint32_t* adler, uint64_t* length) {
    const size_t rowBytes = size_t(source.width) * (source.depth == 8 ? 1 : 3);
    const size_t pieceRows = rowBytes >= PieceBytes ? 1 : PieceBytes / rowBytes;
    z_stream* zlib = &compressor->zlib;
    if (deflateReset(zlib) != Z_OK)
        return false;
    qmg_run_cursor cursor = band.cursor;
    size_t recordsTaken = 0;
    uLong sum = adler32(0, nullptr, 0);
    uint64_t total = 0;
    const bool last = band.top + band.count == source.height;
    for (int32_t y = 0; y < band.count;) {
        const size_t count = std::min(pieceRows, size_t(band.count - y));
        const size_t bytes = count * rowBytes;
        const uint8_t* rows = nullptr;
        if (band.rows != nullptr) {
            rows = band.rows + size_t(y) * rowBytes;
        } else {
            compressor->rows.resize(bytes);
            size_t taken = 0;
            size_t written = 0;
            qmg_runs_decode(&cursor, source.depth, band.records.data() + recordsTaken,
                            band.records.size() - recordsTaken, compressor->rows.data(), bytes,
                            &taken, &written);
            recordsTaken += taken;
            std::memset(compressor->rows.data() + written, 0, bytes - written);
            rows = compressor->rows.data();
        }
        FilterRows(compressor, source.depth, rows, rowBytes, count,
                   y == 0 ? nullptr : compressor->previous.data());
        if (source.depth == 24)
            compressor->previous.assign(rows + bytes - rowBytes, rows + bytes);
        y += int32_t(count);

        sum = adler32_z(sum, compressor->filtered.data(), compressor->filtered.size());
        total += compressor->filtered.size();
        zlib->next_in = compressor->filtered.data();
        zlib->avail_in = uInt(compressor->filtered.size());
        const int flush = y < band.count ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        int result = Z_OK;
        do {
            zlib->next_out = compressor->out.data();
            zlib->avail_out = uInt(compressor->out.size());
            result = deflate(zlib, flush);
            if (result == Z_STREAM_ERROR)
                return false;
            const size_t made = compressor->out.size() - zlib->avail_out;
            if (made > 0)
                output.emit(output.context, output.index, compressor->out.data(), made);
        } while (zlib->avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }
    *adler = uint32_t(sum);
    *length = total;
    return true;
}

// A band on its way: planned, compressed, then written in its turn.
enum BandState { BandFree, BandQueued, BandWorking, BandDone };

struct BandSlot {
    PngBand band;
    BandState state;
    std::mutex outputLock;       // `output`, against the band becoming the head
    std::vector<uint8_t> output; // compressed bytes held until the band's turn
    uint32_t adler;
    uint64_t length;
};

// The bands of one picture between the planner (the caller's thread), the
// compressing threads and the output, which takes the bands in order: the
// band whose turn it is (`head`) writes straight to the output, the others
// hold their bytes. At most slotCount bands are planned and not yet
// written, which bounds the memory.
//
// Locks: `lock` guards the counts and the states; `sinkLock` the output,
// and it is held by a thread that writes out finished bands for as long as
// it takes, so that the new head's own bytes come after what it held.
struct BandRun {
    const PngBandSource* source;
    std::mutex sinkLock;
    IdatSink sink;
    uLong adler; // of every band written so far; under sinkLock
    std::mutex lock;
    std::condition_variable workReady; // a band queued, the plan ended, or a failure
    std::condition_variable slotFreed;
    std::unique_ptr<BandSlot[]> slots; // a mutex each, so never moved
    size_t slotCount;
    size_t planned; // bands handed out by the source
    size_t taken;   // bands taken by a compressing thread
    std::atomic<size_t> head;
    bool planEnded; // the source has no more bands
    bool failed;
};

BandSlot& SlotOf(BandRun* run, size_t index) {
    return run->slots[index % run->slotCount];
}

void EmitBandBytes(void* context, size_t index, const uint8_t* bytes, size_t size) {
    BandRun* run = static_cast<BandRun*>(context);
    BandSlot& slot = SlotOf(run, index);
    {
        std::lock_guard<std::mutex> hold(slot.outputLock);
        if (run->head.load() != index) {
            slot.output.insert(slot.output.end(), bytes, bytes + size);
            return;
        }
    }
    // The head stays the head until its own thread finishes it.
    std::lock_guard<std::mutex> hold(run->sinkLock);
    PutIdat(&run->sink, bytes, size);
}

void Fail(BandRun* run) {
    std::lock_guard<std::mutex> hold(run->lock);
    run->failed = true;
    run->workReady.notify_all();
    run->slotFreed.notify_all();
}

// Marks a band compressed and, when it is the head, writes out every band
// whose turn has come; the band that becomes the head hands over what it
// holds and writes straight on from then.
void FinishBand(BandRun* run, size_t index) {
    {
        std::lock_guard<std::mutex> hold(run->lock);
        SlotOf(run, index).state = BandDone;
        // A band that is not the head is written by the thread that
        // finishes the band before it (below), or, should it have become
        // the head meanwhile, by its own thread.
        if (run->head.load() != index)
            return;
    }
    std::lock_guard<std::mutex> writing(run->sinkLock);
    std::vector<uint8_t> held;
    for (;;) {
        BandSlot* slot = nullptr;
        bool done = false;
        {
            std::lock_guard<std::mutex> hold(run->lock);
            if (run->head.load() == run->planned)
                break;
            slot = &SlotOf(run, run->head.load());
            done = slot->state == BandDone;
        }
        {
            std::lock_guard<std::mutex> hold(slot->outputLock);
            held.swap(slot->output);
        }
        PutIdat(&run->sink, held.data(), held.size());
        held.clear();
        if (!done)
            break;
        run->adler = adler32_combine(run->adler, slot->adler, z_off_t(slot->length));
        std::lock_guard<std::mutex> hold(run->lock);
        slot->output.swap(held); // the slot keeps a buffer for its next band
        held.clear();
        slot->state = BandFree;
        ++run->head;
        run->slotFreed.notify_one();
    }
    if (run->sink.failed)
        Fail(run);
}

bool CompressSlot(BandRun* run, BandCompressor* compressor, size_t index) {
    BandSlot& slot = SlotOf(run, index);
    const BandOutput output = {EmitBandBytes, run, index};
    if (!CompressBand(compressor, *run->source, slot.band, output, &slot.adler, &slot.length)) {
        Fail(run);
        return false;
    }
    FinishBand(run, index);
    return true;
}

void CompressBands(BandRun* run) {
    BandCompressor compressor = {};
    if (!StartBandCompressor(&compressor))
        Fail(run);
    for (;;) {
        size_t index = 0;
        {
            std::unique_lock<std::mutex> hold(run->lock);
            run->workReady.wait(
                hold, [&] { return run->failed || run->taken < run->planned || run->planEnded; });
            if (run->failed || run->taken == run->planned)
                break;
            index = run->taken++;
            SlotOf(run, index).state = BandWorking;
        }
        if (!CompressSlot(run, &compressor, index))
            break;
    }
    EndBandCompressor(&compressor);
}

// Takes the next queued band in the caller's thread.
bool CompressNextHere(BandRun* run, BandCompressor* compressor) {
    if (!compressor->started && !StartBandCompressor(compressor)) {
        Fail(run);
        return false;
    }
    size_t index = 0;
    {
        std::lock_guard<std::mutex> hold(run->lock);
        index = run->taken++;
        SlotOf(run, index).state = BandWorking;
    }
    return CompressSlot(run, compressor, index);
}

// Hands the source's bands to the compressing threads, started once a
// second band exists; with one thread, or a picture of one band, the
// caller's thread compresses each band as soon as it is planned.
bool RunBands(BandRun* run, unsigned threads) {
    std::vector<std::thread> workers;
    BandCompressor here = {};
    for (;;) {
        BandSlot* slot = nullptr;
        {
            std::unique_lock<std::mutex> hold(run->lock);
            slot = &SlotOf(run, run->planned);
            run->slotFreed.wait(hold, [&] { return run->failed || slot->state == BandFree; });
            if (run->failed)
                break;
        }
        // A free slot is touched by nobody else until it is queued.
        bool sourceFailed = false;
        const bool more = run->source->nextBand(run->source->context, &slot->band, &sourceFailed);
        {
            std::lock_guard<std::mutex> hold(run->lock);
            if (!more) {
                run->failed = run->failed || sourceFailed;
                run->planEnded = true;
                run->workReady.notify_all();
                run->slotFreed.notify_all();
                break;
            }
            slot->state = BandQueued;
            ++run->planned;
            run->workReady.notify_one();
        }
        if (threads > 1 && workers.empty() && run->planned == 2)
            for (unsigned i = 0; i < threads; ++i)
                workers.emplace_back(CompressBands, run);
        else if (threads == 1 && !CompressNextHere(run, &here))
            break;
    }
    if (workers.empty() && !run->failed && run->taken < run->planned)
        CompressNextHere(run, &here);
    for (std::thread& worker : workers)
        worker.join();
    EndBandCompressor(&here);
    return !run->failed && run->head.load() == run->planned;
}

} // namespace

bool WriteBandedPng(FILE* out, const PngBandSource& source, unsigned threads) {
    if (!WriteHeadChunks(out, source))
        return false;
    threads = std::max(1u, std::min(threads, PngBandThreadsMax));
    BandRun run;
    run.source = &source;
    run.sink.out = out;
    run.sink.failed = false;
    // Two bands for each thread and two more: a thread that the system
    // holds back keeps its band from being written, and the others go on
    // with the next ones meanwhile.
    run.slotCount = threads == 1 ? 1 : 2 * size_t(threads) + 2;
    run.slots.reset(new BandSlot[run.slotCount]);
    for (size_t at = 0; at < run.slotCount; ++at)
        run.slots[at].state = BandFree;
    run.planned = run.taken = run.head = 0;
    run.planEnded = run.failed = false;
    run.adler = adler32(0, nullptr, 0);
    static const uint8_t zlibHeader[2] = {0x78, 0x01};
    PutIdat(&run.sink, zlibHeader, sizeof zlibHeader);
    if (!RunBands(&run, threads))
        return false;
    uint8_t trailer[4];
    PutBigEndian32(trailer, uint32_t(run.adler));
    PutIdat(&run.sink, trailer, sizeof trailer);
    return EndIdat(&run.sink) && WriteChunk(out, "IEND", nullptr, 0);
}

int32_t PngMemoryBandRows(size_t rowBytes) {
    return rowBytes >= PngBandRawBytes ? 1 : int32_t(PngBandRawBytes / rowBytes);
}

bool NextPngMemoryBand(void* context, PngBand* band, bool*) {
    PngMemoryBands* bands = static_cast<PngMemoryBands*>(context);
    if (bands->next >= bands->height)
        return false;
    band->top = bands->next;
    band->count = std::min(bands->bandRows, bands->height - bands->next);
    band->rows = bands->pixels + size_t(band->top) * bands->rowBytes;
    band->records.clear();
    const qmg_run_cursor start = QMG_RUN_CURSOR_INIT;
    band->cursor = start;
    bands->next += band->count;
    return true;
}
