/* The menu's command numbers, shared by the resource script and the window
   procedure. Plain #defines, since the resource compiler reads this too. */
#pragma once

#define CmdQuit 101     /* "Quit(&Q)": closes the window as its close box does */
#define CmdLoadFile 104 /* "Load File(&L)": the open dialog */
#define CmdSyncWindowSize 200
#define CmdShrinkIfLarger 205 /* 205 + DisplayMode */
#define CmdAlwaysScale 206
#define CmdNoScaling 207
#define CmdSave 300
#define CmdQuickSave 400
