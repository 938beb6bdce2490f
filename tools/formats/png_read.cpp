#include "tools/formats/png_read.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/byte_order.h"
#include "tools/formats/file_at.h"
#include "tools/formats/png_filter.h"

namespace {

constexpr uint32_t MaxChunkLength = 0x7FFFFFFF;
// PLTE, the longest chunk whose data is kept.
constexpr uint32_t MaxKeptChunk = 3 * 256;

// Adam7: the first column and row of each pass and the steps between them.
struct Pass {
    uint32_t x0, y0, dx, dy;
};
constexpr Pass Passes[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

uint32_t PassExtent(uint32_t size, uint32_t first, uint32_t step) {
    return size > first ? (size - first + step - 1) / step : 0;
}

void ReleaseBuffer(std::vector<uint8_t>* buffer) {
    std::vector<uint8_t>().swap(*buffer);
}

bool IsChunk(const uint8_t* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

bool IsCritical(const uint8_t* type) {
    return (type[0] & 0x20) == 0;
}

// The chunk's type for a message, '?' for a byte that is no letter.
void NameChunk(PngLayout* layout, const uint8_t* type) {
    for (int at = 0; at < 4; ++at) {
        const bool letter =
            (type[at] >= 'A' && type[at] <= 'Z') || (type[at] >= 'a' && type[at] <= 'z');
        layout->chunk[at] = letter ? char(type[at]) : '?';
    }
    layout->chunk[4] = '\0';
}

PngReadStatus ReadBytes(PngSource* source, uint8_t* out, size_t count) {
    if (source->size - source->at < count)
        return PngTruncated;
    if (source->file == nullptr)
        std::memcpy(out, source->bytes + source->at, count);
    else if (!ReadInputFileAt(source->file, source->at, out, count))
        return PngInputFailed;
    source->at += count;
    return PngReadOk;
}

// A chunk's length and type; the length must leave room for the data and
// the CRC in the file.
PngReadStatus ReadChunkHead(PngReader* reader, uint32_t* length, uint8_t type[4]) {
    uint8_t head[8];
    const PngReadStatus status = ReadBytes(&reader->source, head, sizeof head);
    if (status != PngReadOk)
        return status;
    *length = GetBe32(head);
    std::memcpy(type, head + 4, 4);
    NameChunk(&reader->layout, type);
    if (*length > MaxChunkLength || reader->source.size - reader->source.at < *length + 4ull)
        return PngTruncated;
    return std::strchr(reader->layout.chunk, '?') == nullptr ? PngReadOk : PngBadChunk;
}

PngReadStatus CheckCrc(PngReader* reader, uint32_t crc) {
    uint8_t stored[4];
    const PngReadStatus status = ReadBytes(&reader->source, stored, sizeof stored);
    if (status != PngReadOk)
        return status;
    return GetBe32(stored) == crc ? PngReadOk : PngBadCrc;
}

uint32_t StartCrc(const uint8_t type[4]) {
    return uint32_t(crc32(crc32(0, nullptr, 0), type, 4));
}

// The data of a chunk whose head was read: into `kept` (at least `length`
// bytes) or, when it is null, read through in pieces for the CRC alone.
PngReadStatus ReadChunkData(PngReader* reader, uint32_t length, const uint8_t type[4],
                            uint8_t* kept) {
    uint32_t crc = StartCrc(type);
    for (uint32_t left = length; left > 0;) {
        const uint32_t piece = left < PngInputPiece ? left : uint32_t(PngInputPiece);
        uint8_t* into = kept != nullptr ? kept + (length - left) : reader->input.data();
        const PngReadStatus status = ReadBytes(&reader->source, into, piece);
        if (status != PngReadOk)
            return status;
        crc = uint32_t(crc32(crc, into, piece));
        left -= piece;
    }
    return CheckCrc(reader, crc);
}

// The IDAT chunk whose head was just read becomes the one being read.
void EnterImageChunk(PngReader* reader, uint32_t length, const uint8_t type[4]) {
    reader->chunkLeft = length;
    reader->crc = StartCrc(type);
}

// The next piece of the IDAT chunk being read (up to PngInputPiece bytes)
// into reader->input, counted into its CRC.
PngReadStatus ReadImagePiece(PngReader* reader, uint32_t* piece) {
    *piece = reader->chunkLeft < PngInputPiece ? reader->chunkLeft : uint32_t(PngInputPiece);
    const PngReadStatus status = ReadBytes(&reader->source, reader->input.data(), *piece);
    if (status != PngReadOk)
        return status;
    reader->crc = uint32_t(crc32(reader->crc, reader->input.data(), *piece));
    reader->chunkLeft -= *piece;
    return PngReadOk;
}

// The rest of the IDAT chunk being read, through its CRC.
PngReadStatus EndImageChunk(PngReader* reader) {
    uint32_t piece = 0;
    while (reader->chunkLeft > 0) {
        const PngReadStatus status = ReadImagePiece(reader, &piece);
        if (status != PngReadOk)
            return status;
    }
    return CheckCrc(reader, reader->crc);
}

// Gives the inflater its next compressed bytes, from the next IDAT chunk
// when this one is used up. At the end of the IDAT chunks, leaves the next
// chunk's head in the reader and sets imageDataEnded.
PngReadStatus FeedInflater(PngReader* reader) {
    while (reader->chunkLeft == 0 && !reader->imageDataEnded) {
        PngReadStatus status = CheckCrc(reader, reader->crc);
        if (status == PngReadOk)
            status = ReadChunkHead(reader, &reader->nextLength, reader->nextType);
        if (status != PngReadOk)
            return status;
        if (IsChunk(reader->nextType, "IDAT"))
            EnterImageChunk(reader, reader->nextLength, reader->nextType);
        else
            reader->imageDataEnded = true;
    }
    if (reader->imageDataEnded)
        return PngReadOk;
    uint32_t piece = 0;
    const PngReadStatus status = ReadImagePiece(reader, &piece);
    reader->inflater.next_in = reader->input.data();
    reader->inflater.avail_in = piece;
    return status;
}

// Inflates exactly `count` bytes of image data into `out`. With `out` null,
// reads on to the end of the zlib stream, where no byte of data may be left.
PngReadStatus Inflate(PngReader* reader, uint8_t* out, size_t count) {
    z_stream& inflater = reader->inflater;
    const bool toEnd = out == nullptr;
    uint8_t spare;
    inflater.next_out = toEnd ? &spare : out;
    inflater.avail_out = toEnd ? 1 : uInt(count);
    while (toEnd ? !reader->streamEnded : inflater.avail_out > 0) {
        if (reader->streamEnded)
            return PngDecodeFailed; // rows beyond the end of the stream
        if (inflater.avail_in == 0) {
            const PngReadStatus status = FeedInflater(reader);
            if (status != PngReadOk)
                return status;
            if (reader->imageDataEnded)
                return PngDecodeFailed; // the IDAT chunks end inside the stream
        }
        const int result = inflate(&inflater, Z_NO_FLUSH);
        if (toEnd && inflater.avail_out == 0)
            return PngDecodeFailed; // a byte past the picture's rows
        if (result == Z_STREAM_END)
            reader->streamEnded = true;
        else if (result == Z_MEM_ERROR)
            return PngNoMemory;
        else if (result != Z_OK && !(result == Z_BUF_ERROR && inflater.avail_in == 0))
            return PngDecodeFailed;
    }
    return PngReadOk;
}

// After the end of the zlib stream: the rest of its IDAT chunk and any IDAT
// chunks after it, read through for their CRCs, up to the next chunk.
PngReadStatus SkipRestOfImageData(PngReader* reader) {
    if (reader->imageDataEnded)
        return PngReadOk;
    PngReadStatus status = EndImageChunk(reader);
    for (;;) {
        if (status == PngReadOk)
            status = ReadChunkHead(reader, &reader->nextLength, reader->nextType);
        if (status != PngReadOk || !IsChunk(reader->nextType, "IDAT"))
            break;
        status = ReadChunkData(reader, reader->nextLength, reader->nextType, nullptr);
    }
    reader->imageDataEnded = true;
    return status;
}

size_t PixelBytes(const PngLayout& layout) {
    const size_t bits = size_t(PngRowBytes(layout, 1) * 8);
    return bits >= 8 ? bits / 8 : 1;
}

// The next row of `width` pixels of the image data, unfiltered, into
// reader->current; the row above is reader->previous.
PngReadStatus NextScanline(PngReader* reader, uint32_t width) {
    const size_t bytes = size_t(PngRowBytes(reader->layout, width));
    std::swap(reader->previous, reader->current);
    const PngReadStatus status = Inflate(reader, reader->current.data(), bytes + 1);
    if (status != PngReadOk)
        return status;
    return UnfilterPngRow(reader->current.data(), reader->previous.data(), bytes,
                          PixelBytes(reader->layout))
               ? PngReadOk
               : PngDecodeFailed;
}

void ClearPreviousRow(PngReader* reader) {
    std::fill(reader->previous.begin(), reader->previous.end(), uint8_t(0));
    std::fill(reader->current.begin(), reader->current.end(), uint8_t(0));
}

// Back to the first IDAT chunk with a fresh inflater, for another sweep.
PngReadStatus RestartImageData(PngReader* reader) {
    if (inflateReset(&reader->inflater) != Z_OK)
        return PngNoMemory;
    reader->inflater.avail_in = 0;
    reader->streamEnded = false;
    reader->imageDataEnded = false;
    reader->source.at = reader->imageDataAt;
    uint32_t length = 0;
    uint8_t type[4];
    const PngReadStatus status = ReadChunkHead(reader, &length, type);
    if (status == PngReadOk)
        EnterImageChunk(reader, length, type);
    return status;
}

// One sweep over the whole image data of an interlaced file, keeping the
// pixels of rows `top` .. top + count - 1.
PngReadStatus ReadInterlacedRows(PngReader* reader, uint8_t* out, uint32_t top, uint32_t count) {
    if (top > 0) {
        const PngReadStatus status = RestartImageData(reader);
        if (status != PngReadOk)
            return status;
    }
    const PngLayout& layout = reader->layout;
    const size_t pixelSize = size_t(PngPictureDepth(layout) / 8);
    const size_t rowSize = size_t(layout.width) * pixelSize;
    for (const Pass& pass : Passes) {
        const uint32_t width = PassExtent(layout.width, pass.x0, pass.dx);
        const uint32_t height = PassExtent(layout.height, pass.y0, pass.dy);
        if (width == 0 || height == 0)
            continue;
        ClearPreviousRow(reader);
        for (uint32_t row = 0; row < height; ++row) {
            PngReadStatus status = NextScanline(reader, width);
            if (status != PngReadOk)
                return status;
            const uint32_t y = pass.y0 + row * pass.dy;
            const bool kept = y >= top && y - top < count;
            // The first sweep looks at every pixel, so that a pixel that is
            // not opaque is met at the same place in the data as a read of
            // all rows at once meets it, whatever the bands; the later
            // sweeps go over data that the first found whole.
            if (!kept && top > 0)
                continue;
            uint8_t* pixels = reader->pixels.data();
            if (!ConvertPngRow(layout, reader->current.data() + 1, width, pixels))
                return PngNotOpaque;
            if (!kept)
                continue;
            uint8_t* line = out + size_t(y - top) * rowSize + pass.x0 * pixelSize;
            for (uint32_t x = 0; x < width; ++x, pixels += pixelSize, line += pass.dx * pixelSize)
                std::memcpy(line, pixels, pixelSize);
        }
    }
    return PngReadOk;
}

// Everything of OpenPngReader but releasing what it made on a failure.
PngReadStatus OpenWith(PngReader* reader) {
    std::memset(&reader->layout, 0, sizeof reader->layout);
    reader->imageDataAt = 0;
    reader->chunkLeft = 0;
    reader->crc = 0;
    reader->imageDataEnded = false;
    reader->inflater = z_stream{};
    reader->inflaterOpen = false;
    reader->streamEnded = false;
    reader->nextRow = 0;

    uint8_t signature[PngSignatureSize];
    PngReadStatus status = ReadBytes(&reader->source, signature, sizeof signature);
    if (status == PngTruncated || (status == PngReadOk && !IsPngFile(signature, PngSignatureSize)))
        return PngNotPng;
    if (status != PngReadOk)
        return status;
    reader->input.resize(PngInputPiece);
    uint8_t kept[MaxKeptChunk];
    for (bool first = true;; first = false) {
        const uint64_t chunkAt = reader->source.at;
        uint32_t length = 0;
        uint8_t type[4];
        status = ReadChunkHead(reader, &length, type);
        if (status != PngReadOk)
            return first && status == PngBadChunk ? PngBadHeader : status;
        if (!first && IsChunk(type, "IDAT")) {
            reader->imageDataAt = chunkAt;
            EnterImageChunk(reader, length, type);
            break;
        }
        if (!first && IsChunk(type, "IEND"))
            return PngTruncated; // no image data
        const bool header = first || IsChunk(type, "PLTE") || IsChunk(type, "tRNS");
        if (!header && IsCritical(type))
            return PngBadChunk; // unknown, or a second IHDR
        if (header && length > MaxKeptChunk)
            return PngBadHeader;
        status = ReadChunkData(reader, length, type, header ? kept : nullptr);
        if (status == PngReadOk && header)
            status = ReadPngHeaderChunk(type, kept, length, first, &reader->layout);
        if (status != PngReadOk)
            return status;
    }
    status = CheckPngLayout(reader->layout);
    if (status != PngReadOk)
        return status;

    const PngLayout& layout = reader->layout;
    // A row of the file and the one above it, each with its filter byte;
    // an interlaced file also turns a pass's row into picture pixels.
    const size_t rowBytes = size_t(PngRowBytes(layout, layout.width)) + 1;
    reader->previous.assign(rowBytes, 0);
    reader->current.assign(rowBytes, 0);
    if (layout.interlace)
        reader->pixels.resize(size_t(layout.width) * size_t(PngPictureDepth(layout) / 8));
    if (inflateInit(&reader->inflater) != Z_OK)
        return PngNoMemory;
    reader->inflaterOpen = true;
    return PngReadOk;
}

// A failure inside the image data of a chunk whose CRC is still to come is
// put down to the CRC when that does not match: a damaged file gives the
// same refusal wherever the damage makes the data fail.
PngReadStatus BlameTheCrc(PngReader* reader, PngReadStatus status) {
    if ((status != PngDecodeFailed && status != PngNotOpaque) || reader->imageDataEnded)
        return status;
    return EndImageChunk(reader) == PngBadCrc ? PngBadCrc : status;
}

} // namespace

int32_t PngPictureDepth(const PngLayout& layout) {
    return layout.colourType == PngIndexed ? 8 : 24;
}

PngReadStatus OpenPngReader(PngReader* reader, const PngSource& source) {
    reader->source = source;
    const PngReadStatus status = OpenWith(reader);
    if (status != PngReadOk)
        ClosePngReader(reader);
    return status;
}

PngReadStatus ReadPngRows(PngReader* reader, uint8_t* out, uint32_t count) {
    const PngLayout& layout = reader->layout;
    const uint32_t top = reader->nextRow;
    if (count > layout.height - top)
        return PngDecodeFailed;
    reader->nextRow += count;
    if (layout.interlace)
        return BlameTheCrc(reader, ReadInterlacedRows(reader, out, top, count));
    const size_t rowSize = size_t(layout.width) * size_t(PngPictureDepth(layout) / 8);
    for (uint32_t row = 0; row < count; ++row, out += rowSize) {
        const PngReadStatus status = NextScanline(reader, layout.width);
        if (status != PngReadOk)
            return BlameTheCrc(reader, status);
        if (!ConvertPngRow(layout, reader->current.data() + 1, layout.width, out))
            return BlameTheCrc(reader, PngNotOpaque);
    }
    return PngReadOk;
}

PngReadStatus FinishPngReader(PngReader* reader) {
    PngReadStatus status = BlameTheCrc(reader, Inflate(reader, nullptr, 0));
    if (status == PngReadOk)
        status = SkipRestOfImageData(reader);
    uint32_t length = reader->nextLength;
    uint8_t type[4];
    std::memcpy(type, reader->nextType, 4);
    while (status == PngReadOk && !IsChunk(type, "IEND")) {
        if (IsCritical(type))
            return PngBadChunk; // IDAT after other chunks, PLTE, IHDR, unknown
        status = ReadChunkData(reader, length, type, nullptr);
        if (status == PngReadOk)
            status = ReadChunkHead(reader, &length, type);
    }
    if (status == PngReadOk)
        status = ReadChunkData(reader, length, type, nullptr);
    return status;
}

void ClosePngReader(PngReader* reader) {
    if (reader->inflaterOpen)
        inflateEnd(&reader->inflater);
    reader->inflaterOpen = false;
    ReleaseBuffer(&reader->input);
    ReleaseBuffer(&reader->previous);
    ReleaseBuffer(&reader->current);
    ReleaseBuffer(&reader->pixels);
}

PngReadStatus ReadPngLayout(const uint8_t* file, size_t size, PngLayout* layout) {
    PngReader reader;
    const PngReadStatus status = OpenPngReader(&reader, {nullptr, file, size, 0});
    *layout = reader.layout;
    ClosePngReader(&reader);
    return status;
}
