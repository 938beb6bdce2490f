#pragma once
// The terminal qmgtool runs in.

// Makes the console show the program's UTF-8 texts as such (Windows, where
// the manifest sets the UTF-8 code page); nothing elsewhere.
void SetUpConsole();

// Whether stderr is a terminal (a console on Windows).
bool StderrIsTerminal();

// Whether stdout is a terminal (a console on Windows).
bool StdoutIsTerminal();

// Makes stdout carry bytes unchanged, for a picture written to it (Windows
// would turn each byte 10 into 13 10); nothing elsewhere.
void UseBinaryStdout();

// The processors this process may run on (its affinity), at least 1.
unsigned UsableProcessors();
