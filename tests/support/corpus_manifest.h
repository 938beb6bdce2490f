#pragma once
// The manifests of the corpus (good/manifest.txt, bad/manifest.txt; see
// tests/data/README.md), one reading for every test program, natively and
// under Wine, the WIC client's 32-bit build included: it needs nothing but
// the C++ library.

#include <string>
#include <vector>

// One line: "FILE ok DEPTH WIDTH HEIGHT RECORDS COVERED PARTIAL CUT PIXELS BMP"
// or "FILE refused STATUS DETAIL TEXT...".
struct ManifestLine {
    std::string folder; // "good" or "bad"
    std::string file;
    std::string outcome;             // "ok" or "refused"
    std::vector<std::string> fields; // the fields after the outcome; for "refused" the status
    std::string rest;                // for "refused": the detail text after the status
};

// Reads dataDir/folder/manifest.txt, without its comments and empty lines;
// an empty list when it cannot be read.
std::vector<ManifestLine> ReadCorpusManifest(const std::string& dataDir, const std::string& folder);
