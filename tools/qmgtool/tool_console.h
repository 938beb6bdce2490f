#pragma once
// The terminal qmgtool runs in.

// Makes the console show the program's UTF-8 texts as such (Windows, where
// the manifest sets the UTF-8 code page); nothing elsewhere.
void SetUpConsole();

// Whether stderr is a terminal (a console on Windows).
bool StderrIsTerminal();
