#pragma once
// What every text shortened in the middle must look like, wherever it is
// shown: its start and its end as they were, "..." between them, and exactly
// the length that its buffer allows.

#include <gmock/gmock.h>

#include <string>

MATCHER_P3(IsShortenedInTheMiddle, start, end, length,
           "is " + testing::PrintToString(length) + " bytes: \"" + std::string(start) +
               "\" ... \"" + std::string(end) + "\"") {
    const std::string text = arg;
    const std::string head = start;
    const std::string tail = end;
    if (text.size() != static_cast<size_t>(length)) {
        *result_listener << "has " << text.size() << " bytes";
        return false;
    }
    if (text.compare(0, head.size(), head) != 0) {
        *result_listener << "does not start with the text's start";
        return false;
    }
    if (text.size() < tail.size() ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
        *result_listener << "does not end with the text's end";
        return false;
    }
    const size_t dots = text.find("...", head.size());
    if (dots == std::string::npos || dots + 3 > text.size() - tail.size()) {
        *result_listener << "has no \"...\" between them";
        return false;
    }
    return true;
}
