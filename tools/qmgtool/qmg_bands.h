#pragma once
// The bands of rows of a QMG picture read from a stream, each with a copy
// of the run records that make it, so that threads can decode and compress
// bands side by side while the stream is read once, in order. Nothing of
// the picture's size is held: a band holds its records only.

#include "tools/formats/png_bands.h"
#include "tools/qmgtool/qmg_stream.h"

struct QmgBands {
    QmgStream* stream;
    int32_t next;        // the first row of the next band
    qmg_run_cursor cut;  // the run that the last band's end cut
    ReadFileStatus read; // why the bands stopped early, or ReadFileOk
};

// Starts the bands of `stream`, whose header and palette have been read and
// none of its records yet.
void BeginQmgBands(QmgBands* bands, QmgStream* stream);

// PngBandSource::nextBand over a QmgBands: a band ends after the row that
// takes its records to PngBandRecordBytes or its pixels to PngBandRawBytes.
// On a read failure *failed is set and bands->read says why.
bool NextQmgBand(void* context, PngBand* band, bool* failed);
