#include "corpus_manifest.h"

#include <fstream>
#include <sstream>

std::vector<ManifestLine> ReadCorpusManifest(const std::string& dataDir,
                                             const std::string& folder) {
    std::vector<ManifestLine> lines;
    std::ifstream in(dataDir + "/" + folder + "/manifest.txt");
    std::string text;
    while (std::getline(in, text)) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.empty() || text[0] == '#')
            continue;
        std::istringstream words(text);
        ManifestLine line;
        line.folder = folder;
        words >> line.file >> line.outcome;
        if (line.outcome == "refused") {
            std::string status;
            words >> status;
            line.fields.push_back(status);
            std::getline(words, line.rest);
            line.rest.erase(0, line.rest.find_first_not_of(' '));
        } else {
            std::string field;
            while (words >> field)
                line.fields.push_back(field);
        }
        lines.push_back(line);
    }
    return lines;
}
