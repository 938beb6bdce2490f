// The main window as the program starts it: class, placement, menu and
// resources, the Option menu's check marks and the window fitting.
#include "viewer_test_win32.h"

#include <cstring>
#include <string>

#include "app/main_window_win32.h"
#include "base/program_texts_win32.h"
#include "res/resource_ids.h"
#include "view/scale.h"

namespace {

using WindowTest = ViewerTest;

// Reads the text as UTF-16, so the Japanese labels compare exactly whatever the code page. `flags`
// says whether `item` is a position or a command; text beyond 127 characters is cut off.
std::wstring MenuText(HMENU menu, UINT item, UINT flags) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, item, text, 128, flags);
    return text;
}

TEST_F(WindowTest, StartsAtTheTopLeftWithA640By480ClientArea) {
    SIZE client = ClientSize(window);
    EXPECT_EQ(client.cx, 640);
    EXPECT_EQ(client.cy, 480);
    RECT outer = WindowRect(window);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    // The start-up code was given SW_SHOWNORMAL, so the window has to be visible without any
    // further call from the test.
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(WindowTitle(window), "VOLKEP Load");
    // The window grew by its frame, caption and menu bar from 640 x 480.
    EXPECT_GT(outer.right - outer.left, 640);
    EXPECT_GT(outer.bottom - outer.top, 480);
}

TEST_F(WindowTest, ClassAndWindowCarryTheirValues) {
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    EXPECT_STREQ(className, "VOLKEP Load");
    EXPECT_EQ(GetClassLongPtrA(window, GCL_STYLE), 0x200B);
    EXPECT_EQ(reinterpret_cast<HBRUSH>(GetClassLongPtrA(window, GCLP_HBRBACKGROUND)),
              static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(window, GCLP_HCURSOR)),
              LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
    EXPECT_NE(GetClassLongPtrA(window, GCLP_HICON), 0);
    // No extra bytes are reserved in the class or in its windows.
    EXPECT_EQ(GetClassLongPtrA(window, GCL_CBCLSEXTRA), 0);
    EXPECT_EQ(GetClassLongPtrA(window, GCL_CBWNDEXTRA), 0);

    LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    LONG extended = GetWindowLongA(window, GWL_EXSTYLE);
    // Accepting drops is visible only as this extended style bit; the label names the call that
    // sets it.
    EXPECT_NE(extended & WS_EX_ACCEPTFILES, 0) << "DragAcceptFiles";
    EXPECT_EQ(GetParent(window), nullptr);
}

TEST_F(WindowTest, MenuHoldsTheItemsInOrder) {
    HMENU bar = GetMenu(window);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 4);
    EXPECT_EQ(MenuText(bar, 0, MF_BYPOSITION), L" File(&F)");
    EXPECT_EQ(MenuText(bar, 1, MF_BYPOSITION), L" Option(&O)");
    EXPECT_EQ(MenuText(bar, 2, MF_BYPOSITION), L"セーブ(&S)");
    // GetMenuItemID returns -1 for an item that opens a submenu, so an equal id also shows that
    // this entry of the bar is a direct command.
    EXPECT_EQ(GetMenuItemID(bar, 2), static_cast<UINT>(CmdSave));
    EXPECT_EQ(MenuText(bar, 3, MF_BYPOSITION), L"簡易セーブ(&E)");
    EXPECT_EQ(GetMenuItemID(bar, 3), static_cast<UINT>(CmdQuickSave));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(GetMenuState(bar, i, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED), 0u) << i;
    }

    struct Item {
        int id; // -1: a separator
        const wchar_t* text;
    };
    // The ids are written as plain numbers, so a change of a constant in the resource header shows
    // up here instead of changing both sides of the comparison.
    const Item fileItems[] = {{104, L"Load File(&L)"}, {-1, L""}, {101, L"Quit(&Q)"}};
    const Item optionItems[] = {{200, L"画像と窓サイズを同期(&1)"},
                                {-1, L""},
                                {205, L"大きければ縮小(&2)"},
                                {206, L"常に拡縮(&3)"},
                                {207, L"無拡縮(&4)"}};
    struct Popup {
        HMENU menu;
        const Item* items;
        int count;
    };
    // Each count must equal the length of its array: it is compared with the real menu and also
    // bounds the loop over the expected items.
    const Popup popups[] = {{GetSubMenu(bar, 0), fileItems, 3},
                            {GetSubMenu(bar, 1), optionItems, 5}};
    for (const Popup& popup : popups) {
        ASSERT_NE(popup.menu, nullptr);
        ASSERT_EQ(GetMenuItemCount(popup.menu), popup.count);
        for (int i = 0; i < popup.count; ++i) {
            SCOPED_TRACE(i);
            UINT state = GetMenuState(popup.menu, i, MF_BYPOSITION);
            // For a separator only its kind is checked; its id and text in the table are not
            // compared.
            if (popup.items[i].id < 0) {
                EXPECT_NE(state & MF_SEPARATOR, 0u);
            } else {
                EXPECT_EQ(state & (MF_GRAYED | MF_DISABLED), 0u);
                EXPECT_EQ(GetMenuItemID(popup.menu, i), static_cast<UINT>(popup.items[i].id));
                EXPECT_EQ(MenuText(popup.menu, i, MF_BYPOSITION), popup.items[i].text);
            }
        }
    }
}

TEST_F(WindowTest, MenuResourceCarriesNoCheckMark) {
    // This loads a second copy straight from the resource, apart from the window's menu. A check
    // mark seen on the running window therefore comes from code, not from the resource.
    HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), "FirstMenu");
    ASSERT_NE(menu, nullptr);
    for (UINT command : {104, 101, 200, 205, 206, 207, 300, 400}) {
        UINT state = GetMenuState(menu, command, MF_BYCOMMAND);
        EXPECT_EQ(state & (MF_CHECKED | MF_GRAYED | MF_DISABLED), 0u) << command;
    }
    // A menu that is attached to no window is not destroyed with one, so the test has to free it.
    DestroyMenu(menu);
}

// One display mode is marked from the start and window fitting is off. The save command sits in
// the bar itself and carries no mark.
TEST_F(WindowTest, CheckMarksAtStart) {
    EXPECT_FALSE(IsChecked(window, CmdSyncWindowSize));
    EXPECT_TRUE(IsChecked(window, CmdShrinkIfLarger));
    EXPECT_FALSE(IsChecked(window, CmdAlwaysScale));
    EXPECT_FALSE(IsChecked(window, CmdNoScaling));
    EXPECT_FALSE(IsChecked(window, CmdSave));
}

TEST_F(WindowTest, OptionCommandsMoveTheCheckMarks) {
    struct Step {
        UINT command;
        int32_t sync, mode;
    };
    // The steps build on each other, each row giving the state after its command. The sync command
    // toggles: the third step turns it on, the fourth changes only the mode, and the sixth turns
    // it off again. The fourth also picks the mode already in force, which must keep its mark
    // rather than lose it.
    const Step steps[] = {
        {CmdNoScaling, 0, NoScaling},           {CmdAlwaysScale, 0, AlwaysScale},
        {CmdSyncWindowSize, 1, AlwaysScale},    {CmdAlwaysScale, 1, AlwaysScale},
        {CmdShrinkIfLarger, 1, ShrinkIfLarger}, {CmdSyncWindowSize, 0, ShrinkIfLarger},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        Command(step.command);
        EXPECT_EQ(SyncWindowSize, step.sync);
        EXPECT_EQ(DisplayMode, step.mode);
        EXPECT_EQ(IsChecked(window, CmdSyncWindowSize), step.sync == 1);
        for (int mode = 0; mode < 3; ++mode) {
            // Adding the mode to the first command relies on the three mode commands having
            // consecutive ids in the order of modes 0 to 2. Checking all three proves that exactly
            // one is marked.
            EXPECT_EQ(IsChecked(window, CmdShrinkIfLarger + mode), mode == step.mode) << mode;
        }
    }
}

TEST_F(WindowTest, OptionWithoutPictureOnlyMovesTheCheckMark) {
    RECT before = WindowRect(window);
    Command(CmdSyncWindowSize);
    Command(CmdNoScaling);
    RECT after = WindowRect(window);
    EXPECT_TRUE(EqualRect(&before, &after));
    EXPECT_EQ(WindowTitle(window), "VOLKEP Load");
    ClientPixels pixels = ReadClientPixels(window);
    EXPECT_EQ(pixels.at(0, 0), Black);
    // The last pixel of the 640 x 480 client area; with (0, 0) it covers two opposite corners.
    EXPECT_EQ(pixels.at(639, 479), Black);
}

TEST_F(WindowTest, UnknownCommandsDoNothing) {
    // 102 lies between ids in use, 999 is beyond them, and 0 is the smallest value; none belongs
    // to a menu item.
    Command(102);
    Command(999);
    Command(0);
    EXPECT_TRUE(IsWindow(window));
    MSG message;
    // A quit message would show that a command had been taken for Quit. PM_NOREMOVE only looks and
    // leaves the queue as it was.
    EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST_F(WindowTest, SetClientSizeGivesTheExactClientArea) {
    // The sizes both grow and shrink the window, and 640 x 480 is reached from a larger one, so
    // the result cannot depend on the starting size.
    const SIZE sizes[] = {{320, 200}, {1000, 700}, {640, 480}, {200, 150}};
    for (SIZE size : sizes) {
        SCOPED_TRACE(size.cx);
        SetClientSize(window, size.cx, size.cy);
        SIZE client = ClientSize(window);
        EXPECT_EQ(client.cx, size.cx);
        EXPECT_EQ(client.cy, size.cy);
        RECT outer = WindowRect(window);
        EXPECT_EQ(outer.left, 0);
        EXPECT_EQ(outer.top, 0);
    }
}

TEST_F(WindowTest, SyncFitsTheWindowToEachPictureAndKeepsTheCorner) {
    // The window is moved off the origin first. At (0, 0) a fit that put the window back in the
    // corner could not be told from one that keeps its position.
    SetWindowPos(window, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    std::string small = WritePicture("small.QMG", PlainPicture(320, 200, Red));
    std::string larger = WritePicture("larger.QMG", PlainPicture(480, 360, Green));

    Command(CmdSyncWindowSize);
    SIZE client = ClientSize(window);
    EXPECT_EQ(client.cx, 640) << "no picture: nothing to fit";
    EXPECT_EQ(client.cy, 480);

    Show(small);
    client = ClientSize(window);
    EXPECT_EQ(client.cx, 320);
    EXPECT_EQ(client.cy, 200);
    EXPECT_EQ(WindowRect(window).left, 40);
    EXPECT_EQ(WindowRect(window).top, 30);

    Show(larger);
    client = ClientSize(window);
    EXPECT_EQ(client.cx, 480);
    EXPECT_EQ(client.cy, 360);
    EXPECT_EQ(WindowRect(window).left, 40);
    EXPECT_EQ(WindowRect(window).top, 30);

    // Turning it off leaves the fitted size; pictures then leave it alone.
    Command(CmdSyncWindowSize);
    // The small picture is shown again because its 320 x 200 differs from the 480 x 360 in force;
    // a fit that still happened would be seen.
    Show(small);
    client = ClientSize(window);
    EXPECT_EQ(client.cx, 480);
    EXPECT_EQ(client.cy, 360);
}

TEST_F(WindowTest, WithoutSyncPicturesLeaveTheSizeAlone) {
    // The picture is wider than the client area and less high, so a fit in either direction would
    // change the size.
    Show(WritePicture("wide.QMG", PlainPicture(1000, 200, Red)));
    SIZE client = ClientSize(window);
    EXPECT_EQ(client.cx, 640);
    EXPECT_EQ(client.cy, 480);
}

TEST_F(WindowTest, SyncWithAPictureHeldFitsAtOnce) {
    Show(WritePicture("p.QMG", PlainPicture(400, 300, Blue)));
    // The option is switched on after the picture is shown, so the command itself has to do the
    // fitting, without waiting for the next drop.
    Command(CmdSyncWindowSize);
    SIZE client = ClientSize(window);
    EXPECT_EQ(client.cx, 400);
    EXPECT_EQ(client.cy, 300);
    ClientPixels pixels = ReadClientPixels(window);
    EXPECT_EQ(pixels.at(0, 0), Blue);
    // The last pixel of the 400 x 300 picture: blue here means that the enlarged or reduced client
    // area is painted up to its corner.
    EXPECT_EQ(pixels.at(399, 299), Blue);
}

// Pictures narrower than the menu bar: the window cannot be narrower than
// the platform allows, and its menu bar wraps onto more lines. The client
// area is as high as the picture all the same, and at least as wide, so the
// picture is shown whole at its own size in every display mode.
TEST_F(WindowTest, SyncShowsASmallPictureWholeAtItsOwnSize) {
    // These include sizes small in both directions and in only one. They are multiples of four, as
    // the picture file stores its sizes in that unit.
    const SIZE sizes[] = {{8, 4}, {64, 48}, {4, 100}, {100, 4}};
    // Sync is turned on once, before the loops: the command toggles, so sending it for each mode
    // would switch it off every second time.
    Command(CmdSyncWindowSize);
    for (UINT mode : {CmdShrinkIfLarger, CmdAlwaysScale, CmdNoScaling}) {
        Command(mode);
        for (SIZE size : sizes) {
            SCOPED_TRACE(testing::Message() << size.cx << " x " << size.cy << ", mode " << mode);
            // The same file is overwritten for each size, so the window has to read it anew at
            // every drop.
            Show(WritePicture("small.QMG",
                              QuadrantPicture(size.cx, size.cy, Red, Green, Blue, White)));
            SIZE client = ClientSize(window);
            EXPECT_EQ(client.cy, size.cy);
            EXPECT_GE(client.cx, size.cx);
            EXPECT_EQ(WindowRect(window).left, 0);
            EXPECT_EQ(WindowRect(window).top, 0);
            EXPECT_EQ(LastDrawnWidth, size.cx);
            EXPECT_EQ(LastDrawnHeight, size.cy);
            ClientPixels pixels = ReadClientPixels(window);
            // Reading the pixels below needs an area at least as large as the picture. A smaller
            // one is reported and skipped, so the remaining sizes are still tried.
            if (pixels.height < size.cy || pixels.width < size.cx) {
                ADD_FAILURE() << "the client area is " << pixels.width << " x " << pixels.height;
                continue;
            }
            EXPECT_EQ(pixels.at(0, 0), Red);
            // The opposite corners have different colours, so a cropped or shifted picture fails.
            // At 8 x 4 the last pixel is (7, 3), in the bottom-right quadrant, which starts at (4,
            // 2).
            EXPECT_EQ(pixels.at(size.cx - 1, size.cy - 1), White);
        }
    }
}

TEST_F(WindowTest, DestroyPostsQuitWithExitCodeZero) {
    // DestroyNow returns -1 if no quit message was posted, so 0 proves both the message and its
    // code. It also clears the window handle, so TearDown does not destroy the window twice.
    EXPECT_EQ(DestroyNow(), 0);
}

// ---- Resources ----------------------------------------------------------------

HRSRC FindEnglish(LPCSTR type, LPCSTR name) {
    // The lookup names US English, which MAKELANGID turns into 1 << 10 | 9 = 1033.
    return FindResourceExA(GetModuleHandleA(nullptr), type, name,
                           MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
}

const uint8_t* ResourceBytes(HRSRC resource, DWORD* size) {
    *size = SizeofResource(GetModuleHandleA(nullptr), resource);
    // The pointer leads into the loaded module, so nothing is freed and the bytes stay valid while
    // the module is loaded. Callers check the resource for null before they come here.
    return static_cast<const uint8_t*>(
        LockResource(LoadResource(GetModuleHandleA(nullptr), resource)));
}

uint16_t Word(const uint8_t* at) {
    // The low byte comes first. Reading single bytes makes this work at any address, aligned or
    // not.
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}
uint32_t Dword(const uint8_t* at) {
    // The low word comes first: the bytes 80 00 C8 00 give 0x0080 and 0x00C8, together 0x00C80080.
    return Word(at) | static_cast<uint32_t>(Word(at + 2)) << 16;
}

TEST(Resources, AllCarryLanguage1033) {
    EXPECT_NE(FindEnglish(RT_MENU, "FirstMenu"), nullptr);
    EXPECT_NE(FindEnglish(RT_GROUP_ICON, "FirstIco"), nullptr);
    EXPECT_NE(FindEnglish(RT_DIALOG, "ABOUTBOX"), nullptr);
    EXPECT_NE(FindEnglish(RT_VERSION, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_NE(FindEnglish(RT_MANIFEST, MAKEINTRESOURCEA(1)), nullptr);
}

TEST(Resources, IconIs32By32At4BitsFullyOpaque) {
    HRSRC group = FindEnglish(RT_GROUP_ICON, "FirstIco");
    ASSERT_NE(group, nullptr);
    DWORD size = 0;
    const uint8_t* directory = ResourceBytes(group, &size);
    // The group starts with a 6-byte header, whose word at offset 4 counts the images, followed by
    // 14 bytes for each image.
    ASSERT_GE(size, 6u + 14u);
    ASSERT_EQ(Word(directory + 4), 1) << "one image";
    const uint8_t* entry = directory + 6;
    EXPECT_EQ(entry[0], 32);
    EXPECT_EQ(entry[1], 32);
    EXPECT_EQ(entry[2], 16);
    EXPECT_EQ(Word(entry + 6), 4) << "bits per pixel";
    // The group holds no pixels; this id names the separate icon resource that does.
    uint16_t imageId = Word(entry + 12);

    HRSRC image = FindEnglish(RT_ICON, MAKEINTRESOURCEA(imageId));
    ASSERT_NE(image, nullptr);
    const uint8_t* bitmap = ResourceBytes(image, &size);
    // The header takes 40 bytes, the palette 16 * 4 = 64, the colours 32 * 32 / 2 = 512 and the
    // mask 32 rows of 4 bytes = 128. The colours thus start at 104 and the mask at 616.
    ASSERT_EQ(size, 40u + 64u + 512u + 128u);
    EXPECT_EQ(Dword(bitmap + 4), 32u);
    // An icon's header gives the height of colours and mask together, twice the 32 visible rows.
    EXPECT_EQ(Dword(bitmap + 8), 64u) << "colours and mask";
    EXPECT_EQ(Word(bitmap + 14), 4);

    // The standard 16-colour palette; black strokes on white.
    const uint32_t standard[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                   0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                   0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 16; ++i) {
        const uint8_t* quad = bitmap + 40 + 4 * i;
        // Palette entries are stored blue, green, red and a spare byte, so they are turned round
        // to compare with 0xRRGGBB.
        EXPECT_EQ(static_cast<uint32_t>(quad[2] << 16 | quad[1] << 8 | quad[0]), standard[i]) << i;
    }
    int black = 0;
    int white = 0;
    for (int i = 0; i < 512; ++i) {
        // Each byte holds two pixels, the left one in the high half. Index 0 is black and 15 white
        // in the palette checked above; all 1024 pixels must be one of the two.
        for (int nibble : {bitmap[104 + i] >> 4, bitmap[104 + i] & 15}) {
            black += nibble == 0;
            white += nibble == 15;
        }
    }
    EXPECT_EQ(black + white, 1024) << "only black and white";
    EXPECT_GT(black, 60);
    EXPECT_GT(white, black);
    for (int i = 0; i < 128; ++i) {
        // A zero mask bit lets the icon's own colour through, so an all-zero mask makes the whole
        // square opaque.
        ASSERT_EQ(bitmap[616 + i], 0) << "mask byte " << i;
    }
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), "FirstIco");
    EXPECT_NE(icon, nullptr);
}

// Reads a zero-terminated UTF-16 string and moves the caller's pointer past the terminator, ready
// for the next field. Two characters advance it by six bytes.
std::wstring WideAt(const uint8_t*& at) {
    std::wstring text;
    while (Word(at) != 0) {
        text += static_cast<wchar_t>(Word(at));
        at += 2;
    }
    at += 2;
    return text;
}

TEST(Resources, AboutBoxAsDesigned) {
    HRSRC resource = FindEnglish(RT_DIALOG, "ABOUTBOX");
    ASSERT_NE(resource, nullptr);
    DWORD size = 0;
    const uint8_t* start = ResourceBytes(resource, &size);
    // An extended template has 0xFFFF in this word and a different layout, in which the offsets
    // below would not hold.
    ASSERT_NE(Word(start + 2), 0xFFFF) << "a plain DLGTEMPLATE";
    EXPECT_EQ(Dword(start), 0x00C80080u) << "style, no DS_SETFONT";
    EXPECT_EQ(Word(start + 8), 1) << "one control";
    EXPECT_EQ(Word(start + 10), 22);
    EXPECT_EQ(Word(start + 12), 17);
    EXPECT_EQ(Word(start + 14), 144);
    EXPECT_EQ(Word(start + 16), 75);
    // The fixed part is 18 bytes long; the menu, class and title follow it with lengths of their
    // own, so from here on the position is carried along.
    const uint8_t* at = start + 18;
    EXPECT_EQ(Word(at), 0) << "no menu";
    at += 2;
    EXPECT_EQ(Word(at), 0) << "the standard class";
    at += 2;
    EXPECT_EQ(WideAt(at), L"このプログラムについて");

    // Controls start on a 4-byte boundary counted from the template. The title's 11 characters and
    // terminator take 24 bytes from offset 22, ending at 46, which rounds up to 48. Without
    // DS_SETFONT no font fields come in between.
    at = start + ((at - start + 3) & ~3);
    uint32_t itemStyle = Dword(at);
    EXPECT_EQ(itemStyle & BS_TYPEMASK, static_cast<uint32_t>(BS_DEFPUSHBUTTON));
    EXPECT_EQ(Word(at + 8), 53);
    EXPECT_EQ(Word(at + 10), 59);
    EXPECT_EQ(Word(at + 12), 32);
    EXPECT_EQ(Word(at + 14), 14);
    EXPECT_EQ(Word(at + 16), 1) << "control id";
    at += 18;
    // 0xFFFF announces a predefined class given by number instead of by name.
    EXPECT_EQ(Word(at), 0xFFFF);
    EXPECT_EQ(Word(at + 2), 0x0080) << "a button";
    at += 4;
    EXPECT_EQ(WideAt(at), L"了解");
}

TEST(Resources, ManifestSetsUtf8DpiAwarenessAndCommonControls) {
    HRSRC resource = FindEnglish(RT_MANIFEST, MAKEINTRESOURCEA(1));
    ASSERT_NE(resource, nullptr);
    DWORD size = 0;
    const uint8_t* bytes = ResourceBytes(resource, &size);
    // The resource is not zero-terminated text, so the string is built from its size.
    std::string manifest(reinterpret_cast<const char*>(bytes), size);
    EXPECT_NE(manifest.find("<activeCodePage"), std::string::npos);
    EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2"), std::string::npos);
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
    // The manifest is in force for this very process.
    EXPECT_EQ(GetACP(), 65001u);
    // This value covers both versions of per-monitor awareness; the text search above is what asks
    // for V2.
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
              DPI_AWARENESS_PER_MONITOR_AWARE);
}

TEST(Resources, VersionInformation) {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    HRSRC resource = FindEnglish(RT_VERSION, MAKEINTRESOURCEA(1));
    ASSERT_NE(resource, nullptr);
    DWORD size = 0;
    const uint8_t* bytes = ResourceBytes(resource, &size);
    ASSERT_GT(size, 40u + 52u);
    // Three header words take 6 bytes and the 15-letter key with its terminator 32, making 38,
    // which is padded to 40. The fixed block that follows is 52 bytes long.
    const uint8_t* fixed = bytes + 40; // after the header and "VS_VERSION_INFO"
    EXPECT_EQ(Dword(fixed), 0xFEEF04BDu);
    // The file type lies 36 bytes into the fixed block, after nine 4-byte fields.
    EXPECT_EQ(Dword(fixed + 36), static_cast<uint32_t>(VFT_APP));
}

// ---- The program itself ----------------------------------------------------------

struct FoundWindow {
    // Set by the caller before the search; the callback only compares with it.
    DWORD processId;
    // Stays null until a match is found, which is what the polling loop tests.
    HWND window;
};

BOOL CALLBACK FindProgramWindow(HWND window, LPARAM context) {
    auto* found = reinterpret_cast<FoundWindow*>(context);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    // Both must match: the class name alone would also accept a window of another process, and the
    // process may own other top-level windows.
    if (processId == found->processId && std::strcmp(className, ProgramName) == 0) {
        found->window = window;
        // Returning FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

// How the running program is told to end, from another process: a message
// posted to its window.
struct ProgramEnd {
    const char* name;
    UINT message;
    WPARAM wParam;
};

class Program : public testing::TestWithParam<ProgramEnd> {};

// qmgview.exe started with a file name on its command line: the name is
// ignored, the window starts empty at the top-left with a 640 x 480 client
// area, and closing it, or its Quit command, ends the program with exit
// code 0.
TEST_P(Program, IgnoresItsCommandLineAndEndsWithZeroWhenClosed) {
    TempDir folder("viewer-program");
    std::string picture = folder.file("given.QMG");
    ASSERT_TRUE(WriteWholeFile(picture, QmgFileBytes(PlainPicture(32, 32, Red))));
    std::string program = WinePathFromLinux(QMGVIEW_EXE);
    // Both names are quoted so that a space in a path does not split it into several arguments.
    std::string commandLine = "\"" + program + "\" \"" + picture + "\"";

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // The command line is passed through data() because the call needs a writable buffer.
    ASSERT_TRUE(CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &process))
        << program;
    WaitForInputIdle(process.hProcess, 20000);
    FoundWindow found = {process.dwProcessId, nullptr};
    // The window may appear a little later than the process goes idle, so it is looked for up to
    // 200 times, 50 ms apart, about ten seconds in all.
    for (int i = 0; i < 200 && found.window == nullptr; ++i) {
        EnumWindows(FindProgramWindow, reinterpret_cast<LPARAM>(&found));
        if (found.window == nullptr) {
            Sleep(50);
        }
    }
    if (found.window != nullptr) {
        EXPECT_EQ(WindowTitle(found.window), "VOLKEP Load");
        SIZE client = ClientSize(found.window);
        EXPECT_EQ(client.cx, 640);
        EXPECT_EQ(client.cy, 480);
        EXPECT_EQ(WindowRect(found.window).left, 0);
        EXPECT_EQ(WindowRect(found.window).top, 0);
        // Posting returns at once; the outcome is judged by the exit code, not by a reply from a
        // window that is about to vanish.
        PostMessageA(found.window, GetParam().message, GetParam().wParam, 0);
    } else {
        ADD_FAILURE() << "the program's window did not appear";
    }
    // A start value that is not 0, so the check cannot pass if the exit code was never fetched.
    DWORD exitCode = 1234;
    if (WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &exitCode);
        EXPECT_EQ(exitCode, 0u);
    } else {
        ADD_FAILURE() << "the program did not end";
        // Ends a program that is still running, so that it does not outlive the test, and then
        // waits briefly until it is gone.
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

const ProgramEnd ProgramEnds[] = {
    {"CloseBox", WM_CLOSE, 0},
    {"QuitCommand", WM_COMMAND, CmdQuit},
};
INSTANTIATE_TEST_SUITE_P(EveryWay, Program, testing::ValuesIn(ProgramEnds),
                         [](const testing::TestParamInfo<ProgramEnd>& end) {
                             // The entry's name becomes part of the test's name, so it may hold
                             // only letters, digits and underscores, and must be unique in the
                             // table.
                             return std::string(end.param.name);
                         });

} // namespace
