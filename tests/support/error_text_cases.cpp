#include "error_text_cases.h"

// The codes as numbers: this table is the user's view, not the program's.
const std::vector<ErrorTextCase> ErrorTextCases = {
    {-1, nullptr, "Memory allocation Error Not Enough Memory"},
    {-2, nullptr, "File Not Found"},
    {-3, nullptr, "File Read Error"},
    {-4, nullptr, "File Write Error"},
    {-5, nullptr, "Error"},
    {-5, "", "Error"},
    {-3, "", "File Read Error"},
    {-5, "header ID error", "Error : header ID error"},
    {-2, "open C:\\pics\\a.QMG ", "File Not Found : at open C:\\pics\\a.QMG "},
    {-4, "write file [D:\\out\\a.BMP]", "File Write Error : at write file [D:\\out\\a.BMP]"},
    {-1, "x", "Memory allocation Error Not Enough Memory : at x"},
    {-3, "x", "File Read Error : at x"},
    {0, "detail", "Unknown Type Error"},
    {-6, nullptr, "Unknown Type Error"},
    {-6, "anything", "Unknown Type Error"},
    {1, nullptr, "Unknown Type Error"},
    {1, "detail", "Unknown Type Error"},
};
