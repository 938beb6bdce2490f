#pragma once
// What the program knows of the platform it runs on.

// True under Wine, whose ntdll exports wine_get_version (Windows' does not).
// Some of Wine's limits are not Windows' and are kept only there.
bool RunningUnderWine();
