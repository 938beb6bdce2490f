// The viewer's refresh after a drop, under Wine: a QMG file dropped on the
// real main window is queued, loaded, fitted and drawn. The drop is timed
// whole, and in the same run its two big parts on their own: the load
// (LoadQmg: read, check, make the surface, decode) and the drawing
// (DrawImage). Each is set against a limit measured here too: the load
// against filling the same pixel memory once with memset, the drawing
// against one plain copy of the same drawn size (BitBlt, or StretchBlt in
// the COLORONCOLOR mode when the picture is scaled). Every time ends with a
// pixel read back from the window, so that GDI has done the drawing into
// the window's surface; Wine hands that surface to the X server afterwards,
// outside the viewer's time.
//
//   viewer_refresh_bench [--check]
//
// --check makes one round with small pictures only and verifies; the test
// run uses it so that the benchmark keeps working.

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_window_win32.h"
#include "image/qmg_load_win32.h"
#include "image/surface_win32.h"
#include "view/paint_win32.h"
#include "picture_bytes.h"
#include "test_support_win32.h"
#include "view/scale.h"

namespace {

struct PictureCase {
    int width;
    int height;
    int depth;
};

struct Options {
    const char* name;
    int32_t syncWindowSize;
    int32_t displayMode;
};

double Seconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The pixel value at a position of the stream: runs of 1 to 8 equal pixels,
// about what a drawing with flat parts and gradients gives.
uint8_t StreamByte(uint64_t run, int channel) {
    return static_cast<uint8_t>(run * 29 + static_cast<uint64_t>(channel) * 71 + (run >> 8));
}

// The QMG file, and the pixels that decoding it must give.
std::vector<uint8_t> MakeBenchQmg(const PictureCase& c, std::vector<uint8_t>* pixels) {
    const int bytesPerPixel = c.depth / 8;
    std::vector<uint8_t> palette;
    if (c.depth == 8) {
        for (int i = 0; i < 256; ++i) {
            palette.push_back(static_cast<uint8_t>(i));
            palette.push_back(static_cast<uint8_t>(255 - i));
            palette.push_back(static_cast<uint8_t>(i * 3));
            palette.push_back(0);
        }
    }
    uint64_t total = static_cast<uint64_t>(c.width) * static_cast<uint64_t>(c.height);
    std::vector<uint8_t> runs;
    pixels->clear();
    pixels->reserve(total * static_cast<uint64_t>(bytesPerPixel));
    uint64_t done = 0;
    for (uint64_t run = 0; done < total; ++run) {
        uint64_t length = std::min<uint64_t>(1 + run % 8, total - done);
        for (int ch = 0; ch < bytesPerPixel; ++ch) {
            runs.push_back(StreamByte(run, ch));
        }
        runs.push_back(static_cast<uint8_t>(length));
        for (uint64_t i = 0; i < length; ++i) {
            for (int ch = 0; ch < bytesPerPixel; ++ch) {
                pixels->push_back(StreamByte(run, ch));
            }
        }
        done += length;
    }
    return QmgFileBytes(static_cast<uint8_t>(c.depth), static_cast<uint32_t>(c.width / 4),
                        static_cast<uint32_t>(c.height / 4), palette, runs);
}

// Waits until GDI has drawn into the window: a pixel read back comes from
// the finished drawing.
COLORREF ReadBack(HWND window) {
    HDC dc = GetDC(window);
    COLORREF pixel = GetPixel(dc, 0, 0);
    ReleaseDC(window, dc);
    return pixel;
}

COLORREF ExpectedTopLeft(const PictureCase& c, const std::vector<uint8_t>& pixels) {
    if (c.depth == 8) {
        int i = pixels[0];
        return RGB(static_cast<uint8_t>(i * 3), 255 - i, i);
    }
    return RGB(pixels[2], pixels[1], pixels[0]);
}

struct Figures {
    double drop, load, fit, draw, fill, blit;
};

bool Measure(HWND window, const PictureCase& c, const Options& options, const std::string& path,
             const std::vector<uint8_t>& pixels, int rounds, Figures* figures) {
    SyncWindowSize = options.syncWindowSize;
    DisplayMode = options.displayMode;
    std::vector<double> drop, load, fit, draw, fill, blit;
    for (int round = 0; round < rounds; ++round) {
        // Start each round from the 640 x 480 client area of a fresh start.
        SetClientSize(window, 640, 480);
        LastDrawnWidth = -1;
        LastDrawnHeight = -1;
        PumpMessages();
        ReadBack(window);

        HDROP handle = MakeDrop({path});
        if (handle == nullptr) {
            return false;
        }
        double t0 = Seconds();
        SendMessageA(window, WM_DROPFILES, reinterpret_cast<WPARAM>(handle), 0);
        ReadBack(window);
        drop.push_back(Seconds() - t0);
        if (!DropReleased(handle)) {
            fprintf(stderr, "bench: the window kept the drop's memory\n");
            return false;
        }

        // What the drop decoded, pixel for pixel.
        if (CurrentImage.depth != c.depth || CurrentImage.width != c.width ||
            CurrentImage.height != c.height ||
            memcmp(CurrentImage.bits, pixels.data(), pixels.size()) != 0) {
            fprintf(stderr, "bench: the dropped picture did not decode as written\n");
            return false;
        }

        t0 = Seconds();
        int loaded = LoadQmg(window, &CurrentImage, path.c_str());
        load.push_back(Seconds() - t0);
        if (loaded != 1 || memcmp(CurrentImage.bits, pixels.data(), pixels.size()) != 0) {
            fprintf(stderr, "bench: LoadQmg did not give the picture\n");
            return false;
        }

        SetClientSize(window, 640, 480);
        PumpMessages();
        t0 = Seconds();
        FitWindowToImage(window, &CurrentImage);
        fit.push_back(Seconds() - t0);

        LastDrawnWidth = -1;
        LastDrawnHeight = -1;
        PumpMessages();
        ReadBack(window);
        t0 = Seconds();
        DrawImage(window, &CurrentImage);
        COLORREF seen = ReadBack(window);
        draw.push_back(Seconds() - t0);
        bool unscaled = LastDrawnWidth == c.width && LastDrawnHeight == c.height;
        if (unscaled && seen != ExpectedTopLeft(c, pixels)) {
            fprintf(stderr, "bench: the window shows %06lx at 0, 0, not the picture's %06lx\n",
                    static_cast<unsigned long>(seen),
                    static_cast<unsigned long>(ExpectedTopLeft(c, pixels)));
            return false;
        }

        // The limits. Filling the pixel memory once is the least that
        // decoding into it can cost; one plain copy of the drawn size is
        // the least that putting the drawing into the window can cost.
        t0 = Seconds();
        memset(CurrentImage.bits, round & 0xFF, pixels.size());
        fill.push_back(Seconds() - t0);

        int drawnWidth = LastDrawnWidth;
        int drawnHeight = LastDrawnHeight;
        ReadBack(window);
        t0 = Seconds();
        HDC dc = GetDC(window);
        if (unscaled) {
            BitBlt(dc, 0, 0, c.width, c.height, CurrentImage.memoryDc, 0, 0, SRCCOPY);
        } else {
            SetStretchBltMode(dc, COLORONCOLOR);
            StretchBlt(dc, 0, 0, drawnWidth, drawnHeight, CurrentImage.memoryDc, 0, 0, c.width,
                       c.height, SRCCOPY);
        }
        ReleaseDC(window, dc);
        ReadBack(window);
        blit.push_back(Seconds() - t0);
    }
    *figures = {Median(drop), Median(load), Median(fit), Median(draw), Median(fill), Median(blit)};
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool check = argc > 1 && strcmp(argv[1], "--check") == 0;

    HWND window = StartMainWindow(GetModuleHandleA(nullptr), SW_SHOWNORMAL);
    if (window == nullptr) {
        fprintf(stderr, "bench: no main window\n");
        return 1;
    }
    PumpMessages();

    char folder[MAX_PATH];
    DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder) {
        fprintf(stderr, "bench: no temporary folder\n");
        return 1;
    }

    std::vector<PictureCase> cases = {{640, 480, 8}, {640, 480, 24}};
    if (!check) {
        cases.push_back({4096, 4096, 8});
        cases.push_back({4096, 4096, 24});
    }
    const Options optionSets[] = {
        {"shrink", 0, ShrinkIfLarger},
        {"sync", 1, ShrinkIfLarger},
    };

    printf("Refresh after a drop under Wine: median of the rounds, milliseconds.\n");
    printf("load = LoadQmg (read, check, surface, decode); draw = DrawImage; shares of the "
           "drop.\n");
    printf("limits: fill = memset of the pixel memory; copy = one plain BitBlt, or StretchBlt "
           "(COLORONCOLOR)\n        when scaled, of the drawn size; x = ratio to the limit.\n");
    printf("options: shrink = window stays 640 x 480, shrink if larger; sync = window fitted "
           "to the picture.\n\n");
    printf("%-16s %-7s %9s %9s %6s %9s %6s %7s %9s %6s %9s %6s\n", "picture", "options", "drop",
           "load", "share", "draw", "share", "fit", "fill", "x", "copy", "x");
    int status = 0;
    for (const PictureCase& c : cases) {
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> file = MakeBenchQmg(c, &pixels);
        std::string path = std::string(folder) + "qmg_bench_" + std::to_string(c.width) + "x" +
                           std::to_string(c.height) + "_" + std::to_string(c.depth) + ".QMG";
        if (!WriteWholeFile(path, file)) {
            fprintf(stderr, "bench: cannot write %s\n", path.c_str());
            status = 1;
            break;
        }
        int rounds = check ? 1 : (c.width * c.height > 1000000 ? 5 : 15);
        for (const Options& options : optionSets) {
            Figures f;
            if (!Measure(window, c, options, path, pixels, rounds, &f)) {
                status = 1;
                break;
            }
            char label[32];
            snprintf(label, sizeof label, "%dx%d %d-bit", c.width, c.height, c.depth);
            printf("%-16s %-7s %9.2f %9.2f %5.0f%% %9.2f %5.0f%% %7.2f %9.2f %6.1f %9.2f %6.1f\n",
                   label, options.name, f.drop * 1e3, f.load * 1e3, 100 * f.load / f.drop,
                   f.draw * 1e3, 100 * f.draw / f.drop, f.fit * 1e3, f.fill * 1e3, f.load / f.fill,
                   f.blit * 1e3, f.draw / f.blit);
            fflush(stdout);
        }
        DeleteFileA(path.c_str());
        if (status != 0) {
            break;
        }
    }
    DestroyWindow(window);
    PumpMessages();
    printf("\n%s\n",
           status == 0 ? "bench: every picture decoded and drawn as written" : "bench: FAILED");
    return status;
}
