#include "picture_test_win32.h"

#include <cstring>

std::string Ansi(const wchar_t* text) {
    char out[1024];
    int written = WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, nullptr);
    return written > 0 ? std::string(out) : std::string();
}

void ExpectSingleErrorBox(const DialogCapture& capture, HWND owner, const std::string& caption,
                          const std::string& text) {
    ASSERT_EQ(capture.count(), 1u) << "one box, no more, no fewer";
    const CapturedBox& box = capture.boxes()[0];
    EXPECT_EQ(box.caption, caption);
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.icon, BoxIcon::Error);
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(box.owner, owner);
}

SurfaceHandles HandlesOf(const ImageSurface& surface) {
    return {surface.memoryDc, surface.section, surface.palette};
}

void ExpectAlive(const SurfaceHandles& handles) {
    EXPECT_EQ(GetObjectType(handles.memoryDc), static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_EQ(GetObjectType(handles.section), static_cast<DWORD>(OBJ_BITMAP));
    if (handles.palette) {
        EXPECT_EQ(GetObjectType(handles.palette), static_cast<DWORD>(OBJ_PAL));
    }
}

void ExpectDeleted(const SurfaceHandles& handles) {
    if (handles.memoryDc) {
        EXPECT_EQ(GetObjectType(handles.memoryDc), 0u) << "memory DC still alive";
    }
    if (handles.section) {
        EXPECT_EQ(GetObjectType(handles.section), 0u) << "section still alive";
    }
    if (handles.palette) {
        EXPECT_EQ(GetObjectType(handles.palette), 0u) << "palette still alive";
    }
}

SurfaceSnapshot Snapshot(const ImageSurface& surface) {
    SurfaceSnapshot snapshot;
    const uint8_t* record = reinterpret_cast<const uint8_t*>(&surface);
    snapshot.record.assign(record, record + sizeof surface);
    if (surface.depth != 0 && surface.bits)
        snapshot.pixels.assign(surface.bits, surface.bits + surface.header.biSizeImage);
    return snapshot;
}

void ExpectUnchanged(const SurfaceSnapshot& before, const ImageSurface& surface) {
    SurfaceSnapshot now = Snapshot(surface);
    EXPECT_TRUE(now.record == before.record) << "the surface record changed";
    EXPECT_TRUE(now.pixels == before.pixels) << "the picture's pixels changed";
    if (surface.depth != 0)
        ExpectAlive(HandlesOf(surface));
}

std::string PictureTest::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = folder.file(name);
    EXPECT_TRUE(WriteWholeFile(path, bytes)) << path;
    return path;
}
