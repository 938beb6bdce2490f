#pragma once
// A thumbnail made by several threads, each reducing a part of the picture
// with a decoder of its own: a part is a band of source rows that begins
// where an output row begins, so that the library's reduction of the part
// as a picture of its own is, row for row, the reduction of the whole.

#include <cstdint>

#include "tools/qmgtool/qmg_stream.h"

// The most threads that shrink one picture.
constexpr unsigned MaxThumbnailThreads = 8;

// How many parts the picture of `stream` is shrunk in with `processors`
// processors: 1 for a small picture, one read in order (a pipe), or one
// whose rows seldom begin an output row; otherwise up to
// MaxThumbnailThreads.
unsigned ThumbnailParts(const QmgStream& stream, uint32_t thumbHeight, unsigned processors);

// Shrinks the picture of `stream` (its header read, none of its records
// taken) into `thumbnail`, thumbHeight rows of 3 x thumbWidth bytes, in
// `parts` parts (2 to ThumbnailParts), each on a thread of its own. The
// records are counted once on the caller's thread to find where each part
// begins, and each part reads its own, a piece at a time at their place in
// the file: the stream's own reading and mapping are not used. False when the records could not be
// read (*read says why) or memory ran out (*noMemory).
bool ScaleInParts(QmgStream* stream, uint8_t* thumbnail, uint32_t thumbWidth, uint32_t thumbHeight,
                  unsigned parts, ReadFileStatus* read, bool* noMemory);
