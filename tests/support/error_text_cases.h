#pragma once
// The error texts as a user reads them, each stated once: the core's texts
// are checked against this table, and so are the error boxes that show them.

#include <vector>

struct ErrorTextCase {
    int code;
    const char* detail;   // null: none
    const char* expected; // the box's text
};

extern const std::vector<ErrorTextCase> ErrorTextCases;
