// The QMG codec as programs meet it, through the Windows Imaging Component
// under Wine. The driver (wic_session.sh) runs the two groups around
// regsvr32 (and the package test around msiexec): Unregistered before
// registering and after unregistering, Registered in between.

#include "wic_client_win32.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <cstdlib>
#include <cstring>

namespace {

// Paths here start below Software, which OpenKey puts in front. The class id is the one in
// QmgDecoderClsidText and also ends InstanceKey, so all three change together.
const char ClassKey[] = "Classes\\CLSID\\{945C6273-81CB-44E7-84D0-C7E01F8AACB5}";
const char InstanceKey[] = "Classes\\CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}\\Instance\\"
                           "{945C6273-81CB-44E7-84D0-C7E01F8AACB5}";
const char ThumbnailKey[] = "Classes\\.qmg\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}";
const char KindMapKey[] = "Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap";

// QMG_WIC_SHELL_KEYS: "1" Explorer's keys must be there, "0" they must not,
// unset: either (another codec's registration decides).
enum ShellKeys { ShellKeysThere, ShellKeysAbsent, ShellKeysEither };

ShellKeys ShellKeysExpected() {
    const char* value = getenv("QMG_WIC_SHELL_KEYS");
    if (!value) {
        return ShellKeysEither;
    }
    // Any value other than "1" counts as absent, not just "0". With the variable unset,
    // KeysAsMicrosoftDocumentsThem checks neither state of the shell keys.
    return strcmp(value, "1") == 0 ? ShellKeysThere : ShellKeysAbsent;
}

// A file of the test's own, in a folder of this process under the
// temporary folder.
std::string ScratchFolder() {
    static std::string folder;
    // The folder is made on first use. The process id in its name keeps test runs that overlap in
    // time out of each other's files.
    if (folder.empty()) {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // GetTempPathA ends its result with a backslash, so the name follows without a separator.
        folder = std::string(temp) + "qmg_wic_test_" + std::to_string(GetCurrentProcessId());
        // The exit handler is registered after `folder` was constructed, so it runs before that
        // string is destroyed and can still read the path. RemoveDirectoryA takes an empty folder
        // only, which is why tests delete what they write.
        CreateDirectoryA(folder.c_str(), nullptr);
        // Gone at the end once the tests have removed their files.
        std::atexit([] { RemoveDirectoryA(ScratchFolder().c_str()); });
    }
    return folder;
}

// Gives a path and creates no file; the caller writes and deletes it.
std::string Scratch(const std::string& name) {
    return ScratchFolder() + "\\" + name;
}

// A TGA file of 4 x 2 pixels, uncompressed true colour, top row first,
// with an image ID of `idLength` bytes: a length of 8 or 24 makes its
// first byte that of a QMG file. With `footer`, the TGA 2.0 signature at
// its end.
std::vector<uint8_t> TgaFile(uint8_t idLength, bool footer) {
    // An 18-byte header. With an ID length of 8 the file starts 8, 0, 2, 0, while the codec's
    // pattern wants 8, 0, 0, 0: the image type in the third byte is what tells the two formats
    // apart.
    std::vector<uint8_t> file = {
        idLength,             // 0 ID length
        0,                    // 1 no colour map
        2,                    // 2 uncompressed true colour
        0,        0, 0, 0, 0, // 3 colour map: first entry, length, entry size
        0,        0, 0, 0,    // 8 x and y origin
        4,        0,          // 12 width
        2,        0,          // 14 height
        24,                   // 16 bits per pixel
        0x20,                 // 17 top row first
    };
    // Filler letters: a length of 24 gives A to X. The pixels start behind them, at offset 18 +
    // idLength.
    for (uint8_t i = 0; i < idLength; ++i) {
        file.push_back(static_cast<uint8_t>('A' + i % 26));
    }
    // The 24 colour bytes all differ, pixel 7 being 70, 71, 72, so swapped channels or flipped
    // rows show up in the comparison.
    for (int i = 0; i < 8; ++i) {
        file.push_back(static_cast<uint8_t>(10 * i));     // blue
        file.push_back(static_cast<uint8_t>(10 * i + 1)); // green
        file.push_back(static_cast<uint8_t>(10 * i + 2)); // red
    }
    if (footer) {
        for (int i = 0; i < 8; ++i) {
            file.push_back(0); // extension and developer area offsets
        }
        const char signature[] = "TRUEVISION-XFILE.";
        // sizeof counts the terminating null, which is part of the 18-byte signature; with the 8
        // offset bytes before it the footer is 26 bytes long.
        file.insert(file.end(), signature, signature + sizeof signature);
    }
    return file;
}

// The TGA files that start like QMG files, and what WIC must make of them
// with or without the codec: the same as without it.
struct OtherFormatCase {
    const char* name;
    uint8_t idLength;
    bool footer;
};
const OtherFormatCase OtherFormats[] = {
    {"tga_id8_footer.tga", 8, true},
    {"tga_id24_footer.tga", 24, true},
    {"tga_id8.tga", 8, false},
    {"tga_id24.tga", 24, false},
};

// An ASSERT that fails in here returns from this function and not from the test that called it, so
// a test should have no later steps that depend on its success.
void CheckOtherFormatsOpenAsThemselves() {
    for (const OtherFormatCase& c : OtherFormats) {
        SCOPED_TRACE(c.name);
        std::string path = Scratch(c.name);
        ASSERT_TRUE(WriteFileBytes(path, TgaFile(c.idLength, c.footer)));
        ComRef<IWICBitmapDecoder> decoder;
        HRESULT hr = OpenByName(path, decoder.Out());
        ASSERT_TRUE(SUCCEEDED(hr)) << HresultText(hr);
        GUID container = {};
        ASSERT_TRUE(SUCCEEDED(decoder->GetContainerFormat(&container)));
        EXPECT_FALSE(IsEqualGUID(container, QmgContainerFormat));
        // The converter settles the layout at 4 bytes a pixel, whatever format the other decoder
        // delivers.
        FramePixels frame = ConvertFirstFrame(decoder.p, GUID_WICPixelFormat32bppBGRA);
        // The pixels are copied by now. The decoder has to go before DeleteFileA, since it may
        // still hold the file open and Windows would then refuse the deletion.
        decoder.Reset();
        DeleteFileA(path.c_str());
        ASSERT_TRUE(SUCCEEDED(frame.result)) << HresultText(frame.result);
        ASSERT_EQ(frame.width, 4u);
        ASSERT_EQ(frame.height, 2u);
        // In BGRA order offset 0 is blue and offset 2 is red: pixel 3 must have 30 at byte 12 and
        // 32 at byte 14. The size checks above make sure that 8 pixels are there.
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(frame.pixels[4 * i], 10 * i) << "pixel " << i;
            EXPECT_EQ(frame.pixels[4 * i + 2], 10 * i + 2) << "pixel " << i;
        }
    }
}

TEST(Unregistered, QmgFilesDoNotOpen) {
    for (const char* file : {"red_4x4_24bit.qmg", "noise_16x16_8bit.qmg"}) {
        SCOPED_TRACE(file);
        ComRef<IWICBitmapDecoder> decoder;
        HRESULT hr = OpenByName(CorpusPath("good", file), decoder.Out());
        // By name, WIC searches the registered patterns and must find none, so the exact code is
        // known. By container format any failure will do.
        EXPECT_EQ(hr, WINCODEC_ERR_COMPONENTNOTFOUND) << HresultText(hr);
        hr = OpenByContainer(CorpusPath("good", file), decoder.Out());
        EXPECT_TRUE(FAILED(hr)) << HresultText(hr);
    }
}

TEST(Unregistered, NoKeyOfTheCodecIsLeft) {
    EXPECT_FALSE(KeyExists(ClassKey));
    EXPECT_FALSE(KeyExists(InstanceKey));
    EXPECT_FALSE(KeyExists(ThumbnailKey));
    EXPECT_FALSE(KeyExists("Classes\\.qmg"));
    // KindMap holds values for other extensions too, so the key itself may stay and just the .qmg
    // value has to be gone.
    EXPECT_FALSE(ValueExists(KindMapKey, ".qmg"));
}

TEST(Unregistered, OtherFormatsOpenAsThemselves) {
    CheckOtherFormatsOpenAsThemselves();
}

TEST(Registered, KeysAsMicrosoftDocumentsThem) {
    // Reused for all the strings. ReadString leaves it alone when it fails, so a missing value can
    // bring a second failure that compares the text read before it.
    std::string text;
    EXPECT_TRUE(ReadString(ClassKey, "FriendlyName", &text));
    EXPECT_EQ(text, "QMG Decoder");
    EXPECT_TRUE(ReadString(ClassKey, "ContainerFormat", &text));
    EXPECT_EQ(text, QmgContainerFormatText);
    // Vendor, like the FriendlyName under InstanceKey, has to exist as a string; its wording is
    // not compared.
    EXPECT_TRUE(ReadString(ClassKey, "Vendor", &text));
    EXPECT_TRUE(ReadString(ClassKey, "FileExtensions", &text));
    EXPECT_EQ(text, ".qmg");
    EXPECT_TRUE(ReadString(ClassKey, "MimeTypes", &text));
    EXPECT_EQ(text, "image/x-qmg");
    EXPECT_TRUE(
        KeyExists(std::string(ClassKey) + "\\Formats\\{6FDDC324-4E03-4BFE-B185-3D77768DC904}"));
    EXPECT_TRUE(
        KeyExists(std::string(ClassKey) + "\\Formats\\{6FDDC324-4E03-4BFE-B185-3D77768DC90C}"));
    EXPECT_TRUE(ReadString(std::string(ClassKey) + "\\InprocServer32", "", &text));
    EXPECT_NE(text.find("qmgwic.dll"), std::string::npos) << text;
    // Without QMG_WIC_DLL it is enough that the registered path contains the DLL's name; with it
    // the path must match to the letter.
    if (const char* dll = getenv("QMG_WIC_DLL")) {
        EXPECT_EQ(text, dll);
    }
    EXPECT_TRUE(ReadString(std::string(ClassKey) + "\\InprocServer32", "ThreadingModel", &text));
    EXPECT_EQ(text, "Both");
    for (int depth : {8, 24}) {
        // The patterns are numbered in a fixed order: key 0 is for depth 8 and key 1 for depth 24.
        std::string key = std::string(ClassKey) + "\\Patterns\\" + (depth == 8 ? "0" : "1");
        // Starting values that differ from the expected 0, 4 and 0, so a read that fails cannot
        // pass the comparisons below.
        DWORD position = 99, length = 0, endOfStream = 99;
        std::vector<uint8_t> pattern, mask;
        EXPECT_TRUE(ReadDword(key, "Position", &position));
        EXPECT_TRUE(ReadDword(key, "Length", &length));
        EXPECT_TRUE(ReadDword(key, "EndOfStream", &endOfStream));
        EXPECT_TRUE(ReadBinary(key, "Pattern", &pattern));
        EXPECT_TRUE(ReadBinary(key, "Mask", &mask));
        EXPECT_EQ(position, 0u);
        EXPECT_EQ(length, 4u);
        EXPECT_EQ(endOfStream, 0u);
        // The depth as a little-endian 32-bit number, 24 being 18 00 00 00 in hex. The full mask
        // makes all four bytes count, so a file with anything but zeros after its first byte is
        // not found by name.
        EXPECT_EQ(pattern, (std::vector<uint8_t>{static_cast<uint8_t>(depth), 0, 0, 0}));
        EXPECT_EQ(mask, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    }
    EXPECT_TRUE(ReadString(InstanceKey, "CLSID", &text));
    EXPECT_EQ(text, QmgDecoderClsidText);
    EXPECT_TRUE(ReadString(InstanceKey, "FriendlyName", &text));

    if (ShellKeysExpected() == ShellKeysThere) {
        EXPECT_TRUE(ReadString(ThumbnailKey, "", &text));
        EXPECT_EQ(text, "{C7657C4A-9F68-40FA-A4DF-96BC08EB3551}");
        EXPECT_TRUE(ReadString("Classes\\.qmg", "PerceivedType", &text));
        EXPECT_EQ(text, "image");
        EXPECT_TRUE(ReadString("Classes\\.qmg", "Content Type", &text));
        EXPECT_EQ(text, "image/x-qmg");
        EXPECT_TRUE(ReadString(KindMapKey, ".qmg", &text));
        EXPECT_EQ(text, "picture");
    } else if (ShellKeysExpected() == ShellKeysAbsent) {
        // ThumbnailKey lies below this key, so its absence is covered as well.
        EXPECT_FALSE(KeyExists("Classes\\.qmg"));
        EXPECT_FALSE(ValueExists(KindMapKey, ".qmg"));
    }
}

TEST(Registered, DecoderInfoFromTheRegistry) {
    ComRef<IWICComponentInfo> component;
    ASSERT_TRUE(SUCCEEDED(Factory()->CreateComponentInfo(QmgDecoderClsid, component.Out())));
    ComRef<IWICBitmapDecoderInfo> info;
    // CreateComponentInfo returns the interface common to all components; extensions, formats and
    // patterns are reached through the decoder's own interface.
    ASSERT_TRUE(SUCCEEDED(component->QueryInterface(IID_IWICBitmapDecoderInfo,
                                                    reinterpret_cast<void**>(info.Out()))));
    WCHAR text[256];
    UINT length = 0;
    ASSERT_TRUE(SUCCEEDED(info->GetFriendlyName(256, text, &length)));
    EXPECT_STREQ(text, L"QMG Decoder");
    ASSERT_TRUE(SUCCEEDED(info->GetFileExtensions(256, text, &length)));
    EXPECT_STREQ(text, L".qmg");
    ASSERT_TRUE(SUCCEEDED(info->GetMimeTypes(256, text, &length)));
    EXPECT_STREQ(text, L"image/x-qmg");
    GUID container = {};
    ASSERT_TRUE(SUCCEEDED(info->GetContainerFormat(&container)));
    EXPECT_TRUE(IsEqualGUID(container, QmgContainerFormat));
    // Room for more than the two expected, so that a surplus format shows up as a wrong count
    // instead of being cut off.
    GUID formats[4];
    UINT count = 0;
    ASSERT_TRUE(SUCCEEDED(info->GetPixelFormats(4, formats, &count)));
    ASSERT_EQ(count, 2u);
    bool indexed = false, bgr = false;
    // The order of the formats is left open; each has to turn up somewhere in the list.
    for (UINT i = 0; i < count; ++i) {
        indexed = indexed || IsEqualGUID(formats[i], GUID_WICPixelFormat8bppIndexed);
        bgr = bgr || IsEqualGUID(formats[i], GUID_WICPixelFormat24bppBGR);
    }
    EXPECT_TRUE(indexed && bgr);
    UINT patterns = 0, bytes = 0;
    // With no buffer the call reports how many patterns there are and the bytes they would need.
    ASSERT_TRUE(SUCCEEDED(info->GetPatterns(0, nullptr, &patterns, &bytes)));
    EXPECT_EQ(patterns, 2u);

    // The decoder names the same info and container.
    ComRef<IWICBitmapDecoder> decoder;
    ASSERT_TRUE(SUCCEEDED(OpenByName(CorpusPath("good", "red_4x4_24bit.qmg"), decoder.Out())));
    ComRef<IWICBitmapDecoderInfo> own;
    ASSERT_TRUE(SUCCEEDED(decoder->GetDecoderInfo(own.Out())));
    CLSID clsid = {};
    ASSERT_TRUE(SUCCEEDED(own->GetCLSID(&clsid)));
    EXPECT_TRUE(IsEqualGUID(clsid, QmgDecoderClsid));
    UINT frames = 0;
    EXPECT_TRUE(SUCCEEDED(decoder->GetFrameCount(&frames)));
    EXPECT_EQ(frames, 1u);
    ComRef<IWICBitmapFrameDecode> frame;
    // Frames count from 0, so with a single frame index 1 is the first that must be refused.
    EXPECT_EQ(decoder->GetFrame(1, frame.Out()), WINCODEC_ERR_FRAMEMISSING);
}

// What the viewer shows of a file: its pixels (hash of the manifest) and
// at 8 bits its palette, every entry opaque.
void CheckViewersPixels(const ManifestLine& line, IWICBitmapDecoder* decoder) {
    // Of the manifest's fields this uses 0 for the depth, 1 and 2 for width and height, and 7 for
    // the pixel hash in the form Fnv1a64Text writes.
    const int depth = std::stoi(line.fields[0]);
    const UINT width = static_cast<UINT>(std::stoul(line.fields[1]));
    const UINT height = static_cast<UINT>(std::stoul(line.fields[2]));
    GUID container = {};
    ASSERT_TRUE(SUCCEEDED(decoder->GetContainerFormat(&container)));
    EXPECT_TRUE(IsEqualGUID(container, QmgContainerFormat));

    FramePixels frame = CopyFirstFrame(decoder);
    ASSERT_TRUE(SUCCEEDED(frame.result)) << HresultText(frame.result);
    EXPECT_EQ(frame.width, width);
    EXPECT_EQ(frame.height, height);
    EXPECT_TRUE(IsEqualGUID(frame.format, depth == 8 ? GUID_WICPixelFormat8bppIndexed
                                                     : GUID_WICPixelFormat24bppBGR));
    // The hash runs over the frame in its own format, without row padding: palette indices at 8
    // bits, blue, green, red triples at 24.
    EXPECT_EQ(Fnv1a64Text(frame.pixels.data(), frame.pixels.size()), line.fields[7]);

    std::vector<uint8_t> file = ReadFileBytes(CorpusPath(line.folder, line.file));
    if (depth == 8) {
        ASSERT_EQ(frame.palette.size(), 256u);
        for (size_t i = 0; i < 256; ++i) {
            // Palette entries of 4 bytes follow a 12-byte header, stored blue, green, red and a
            // fourth byte that is not used. Entry 1 sits at offset 16; the bytes 10 20 30 there
            // make the colour 0xFF302010.
            uint32_t expected =
                0xFF000000u | file[12 + 4 * i] | file[13 + 4 * i] << 8 | file[14 + 4 * i] << 16;
            ASSERT_EQ(frame.palette[i], expected) << "palette entry " << i;
        }
    }

    // Through the converter, as most programs take pictures.
    FramePixels converted = ConvertFirstFrame(decoder, GUID_WICPixelFormat32bppBGRA);
    ASSERT_TRUE(SUCCEEDED(converted.result)) << HresultText(converted.result);
    // Checked before the loop, which indexes by the manifest's size. The product is formed in
    // size_t so that it does not wrap at 32 bits in a 64-bit build.
    ASSERT_EQ(converted.pixels.size(), size_t(width) * height * 4);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        uint8_t expected[4] = {0, 0, 0, 0xFF};
        if (depth == 8) {
            // Looks the colour up in the file's own palette, so the converter is checked against
            // the source bytes: index 2 gives offsets 20 to 22. They are already in BGR order and
            // alpha stays at the 0xFF set above.
            const uint8_t* entry = &file[12 + 4 * frame.pixels[i]];
            memcpy(expected, entry, 3);
        } else {
            memcpy(expected, &frame.pixels[3 * i], 3);
        }
        ASSERT_EQ(memcmp(&converted.pixels[4 * i], expected, 4), 0) << "pixel " << i;
    }
}

TEST(Registered, EveryDecodableFileOpensWithTheViewersPixels) {
    size_t checked = 0;
    // The "bad" folder is read too, because lines there can also have the outcome "ok"; refused
    // ones belong to RefusedFilesGiveAWicError.
    for (const char* folder : {"good", "bad"}) {
        for (const ManifestLine& line : ReadCorpus(folder)) {
            if (line.outcome != "ok") {
                continue;
            }
            SCOPED_TRACE(line.folder + "/" + line.file);
            const std::string path = CorpusPath(line.folder, line.file);
            std::vector<uint8_t> head = ReadFileBytes(path);
            // Bytes 1 to 3 are looked at below.
            ASSERT_GE(head.size(), 4u);
            ComRef<IWICBitmapDecoder> decoder;
            HRESULT hr = OpenByName(path, decoder.Out());
            // A file starting 24, 1, 0, 0 takes this path, as the pattern wants 24, 0, 0, 0.
            if (head[1] != 0 || head[2] != 0 || head[3] != 0) {
                // Not found by its bytes (the pattern wants them zero), but
                // opened by the container format.
                EXPECT_EQ(hr, WINCODEC_ERR_COMPONENTNOTFOUND) << HresultText(hr);
                hr = OpenByContainer(path, decoder.Out());
            }
            ASSERT_TRUE(SUCCEEDED(hr)) << HresultText(hr);
            CheckViewersPixels(line, decoder.p);
            ++checked;
        }
    }
    // Without a lower bound an empty manifest would pass with nothing checked.
    EXPECT_GE(checked, 20u);
}

// Each refusal of the viewer, as a WIC error of its own; no file matching
// the pattern takes another decoder's place.
HRESULT RefusalResult(const std::string& status) {
    // Gives the code expected when the codec is reached by its container format. A status not
    // named here falls through to BADHEADER, so one with another code needs its own branch.
    if (status == "QmgBadDepth") {
        return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
    }
    if (status == "QmgPictureZeroSize" || status == "QmgPictureTooLarge") {
        return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    }
    return WINCODEC_ERR_BADHEADER; // a header or palette cut short
}

TEST(Registered, RefusedFilesGiveAWicError) {
    size_t checked = 0;
    for (const ManifestLine& line : ReadCorpus("bad")) {
        if (line.outcome != "refused") {
            continue;
        }
        SCOPED_TRACE(line.file);
        const std::string path = CorpusPath("bad", line.file);
        ComRef<IWICBitmapDecoder> decoder;
        HRESULT hr = OpenByName(path, decoder.Out());
        // By name any failure will do: a file whose first bytes match no pattern does not reach
        // the codec, so its code may come from WIC. By container format the codec itself answers,
        // and its exact code is compared.
        EXPECT_TRUE(FAILED(hr)) << HresultText(hr);
        hr = OpenByContainer(path, decoder.Out());
        EXPECT_EQ(hr, RefusalResult(line.fields[0])) << HresultText(hr);
        ++checked;
    }
    EXPECT_GE(checked, 15u);
}

TEST(Registered, OtherFormatsStillOpenAsThemselves) {
    // Runs the same check as the Unregistered group, now with the codec's patterns taking part in
    // WIC's search, so a file it wrongly claimed would show here.
    CheckOtherFormatsOpenAsThemselves();
}

struct Picture {
    FramePixels frame;
    // Size of one pixel in the frame's format; meaningful only if frame.result is a success, and 0
    // if the file did not open.
    int bytes;
};

// The whole frame in its own format; result a failure when it cannot be
// opened.
Picture Reference(const char* file) {
    ComRef<IWICBitmapDecoder> decoder;
    Picture picture = {};
    picture.frame.result = OpenByName(CorpusPath("good", file), decoder.Out());
    if (SUCCEEDED(picture.frame.result)) {
        picture.frame = CopyFirstFrame(decoder.p);
        picture.bytes = BytesPerPixel(picture.frame.format);
    }
    return picture;
}

TEST(Registered, RectanglesInAnyOrder) {
    for (const char* file : {"mixed_64x48_8bit.qmg", "mixed_100x20_24bit.qmg"}) {
        SCOPED_TRACE(file);
        // The reference comes from a decoder of its own. The rectangles below all go through one
        // other frame object, so state left behind by an earlier rectangle would show as wrong
        // pixels.
        Picture whole = Reference(file);
        ASSERT_TRUE(SUCCEEDED(whole.frame.result));
        const INT w = static_cast<INT>(whole.frame.width), h = static_cast<INT>(whole.frame.height);
        ComRef<IWICBitmapDecoder> decoder;
        ASSERT_TRUE(SUCCEEDED(OpenByName(CorpusPath("good", file), decoder.Out())));
        ComRef<IWICBitmapFrameDecode> frame;
        ASSERT_TRUE(SUCCEEDED(decoder->GetFrame(0, frame.Out())));
        // Bands down the picture, then back up, columns cut, single pixels.
        const WICRect rectangles[] = {
            {0, 0, w, 4}, {0, 4, w, 4},         {0, 12, w, h - 12},       {5, 3, 10, 7},
            {0, 0, 1, 1}, {w - 1, h - 1, 1, 1}, {w / 2, 0, w - w / 2, h}, {3, 2, 1, h - 2},
        };
        for (const WICRect& r : rectangles) {
            SCOPED_TRACE(testing::Message()
                         << r.X << "," << r.Y << " " << r.Width << "x" << r.Height);
            // A 10 pixel wide rectangle at 8 bits gets a stride of 15. Rows must therefore be
            // placed by the stride, and the 5 spare bytes keep their 0xCD.
            const UINT stride = static_cast<UINT>(r.Width * whole.bytes + 5); // not a row's size
            std::vector<uint8_t> pixels(stride * static_cast<size_t>(r.Height), 0xCD);
            ASSERT_EQ(
                frame->CopyPixels(&r, stride, static_cast<UINT>(pixels.size()), pixels.data()),
                S_OK);
            for (INT y = 0; y < r.Height; ++y) {
                // Offset of the rectangle's row within the whole picture: for {5, 3, 10, 7} in the
                // 64 pixel wide file, row 0 starts at 3 * 64 + 5 = 197.
                const uint8_t* expected =
                    &whole.frame.pixels[(static_cast<size_t>(r.Y + y) * w + r.X) * whole.bytes];
                ASSERT_EQ(memcmp(&pixels[y * stride], expected, r.Width * whole.bytes), 0)
                    << "row " << y;
                // The first byte behind the row must still hold the fill value, which catches a
                // copy that runs past the row's end.
                EXPECT_EQ(pixels[y * stride + r.Width * whole.bytes], 0xCD) << "row " << y;
            }
        }
        // Requests that must be refused before anything is written.
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * whole.bytes);
        const UINT stride = static_cast<UINT>(w * whole.bytes);
        // In turn: a start left of the picture, one column too many, a start just below the last
        // row, and a negative height.
        const WICRect outside[] = {{-1, 0, 1, 1}, {0, 0, w + 1, 1}, {0, h, 1, 1}, {0, 0, 1, -1}};
        for (const WICRect& r : outside) {
            EXPECT_EQ(
                frame->CopyPixels(&r, stride, static_cast<UINT>(pixels.size()), pixels.data()),
                E_INVALIDARG);
        }
        // A stride one byte short of a row is an invalid argument, while a buffer one byte short
        // has an error code of its own.
        EXPECT_EQ(
            frame->CopyPixels(nullptr, stride - 1, static_cast<UINT>(pixels.size()), pixels.data()),
            E_INVALIDARG);
        EXPECT_EQ(
            frame->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size() - 1), pixels.data()),
            WINCODEC_ERR_INSUFFICIENTBUFFER);
    }
}

TEST(Registered, ScaledCopyAveragesAreas) {
    Picture whole = Reference("mixed_64x48_8bit.qmg");
    ASSERT_TRUE(SUCCEEDED(whole.frame.result));
    ComRef<IWICBitmapDecoder> decoder;
    ASSERT_TRUE(SUCCEEDED(OpenByName(CorpusPath("good", "mixed_64x48_8bit.qmg"), decoder.Out())));
    ComRef<IWICBitmapFrameDecode> frame;
    ASSERT_TRUE(SUCCEEDED(decoder->GetFrame(0, frame.Out())));
    ComRef<SourceTransform> transform;
    ASSERT_TRUE(SUCCEEDED(
        frame->QueryInterface(IID_SourceTransform, reinterpret_cast<void**>(transform.Out()))));

    // GetClosestSize takes the wish and returns the answer in the same variables. 0 x 0 is raised
    // to 1 x 1; 1000 x 24 becomes 64 x 24, as each side is limited by itself without keeping the
    // proportions.
    UINT width = 0, height = 0;
    ASSERT_TRUE(SUCCEEDED(transform->GetClosestSize(&width, &height)));
    EXPECT_EQ(width, 1u);
    EXPECT_EQ(height, 1u);
    width = 1000;
    height = 24;
    ASSERT_TRUE(SUCCEEDED(transform->GetClosestSize(&width, &height)));
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 24u);
    BOOL supported = FALSE;
    EXPECT_TRUE(SUCCEEDED(transform->DoesSupportTransform(WICBitmapTransformRotate0, &supported)));
    EXPECT_TRUE(supported);
    EXPECT_TRUE(SUCCEEDED(transform->DoesSupportTransform(WICBitmapTransformRotate90, &supported)));
    EXPECT_FALSE(supported);
    // Also passed in and out: this format is not offered, so the answer replaces it with
    // 32bppBGRA.
    GUID format = GUID_WICPixelFormat48bppRGB;
    EXPECT_TRUE(SUCCEEDED(transform->GetClosestPixelFormat(&format)));
    EXPECT_TRUE(IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA));

    // Half size in 32bppBGRA: every output pixel the mean of 2 x 2 source
    // pixels, rounded half up, alpha 255.
    std::vector<uint8_t> file = ReadFileBytes(CorpusPath("good", "mixed_64x48_8bit.qmg"));
    format = GUID_WICPixelFormat32bppBGRA;
    std::vector<uint8_t> half(32 * 24 * 4);
    ASSERT_EQ(transform->CopyPixels(nullptr, 32, 24, &format, WICBitmapTransformRotate0, 32 * 4,
                                    static_cast<UINT>(half.size()), half.data()),
              S_OK);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 32; ++x) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                // Output pixel (1, 0) covers source columns 2 and 3 in rows 0 and 1, which are
                // indices 2, 3, 66 and 67. The mean is taken over the palette's colours, not the
                // indices. Values 10, 10, 11, 11 sum to 42, and (42 + 2) / 4 gives 11.
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        uint8_t index = whole.frame.pixels[(2 * y + dy) * 64 + 2 * x + dx];
                        sum += file[12 + 4 * index + c];
                    }
                }
                ASSERT_EQ(half[(y * 32 + x) * 4 + c], (sum + 2) / 4) << x << "," << y;
            }
            ASSERT_EQ(half[(y * 32 + x) * 4 + 3], 0xFF);
        }
    }
    // A rectangle of the scaled picture is that part of it.
    const WICRect part = {7, 5, 9, 11};
    std::vector<uint8_t> cut(9 * 11 * 4);
    // The size passed stays that of the whole scaled picture, 32 x 24, and the rectangle counts in
    // its pixels. Row 0 of the cut must equal the scaled picture from byte (5 * 32 + 7) * 4 = 668.
    ASSERT_EQ(transform->CopyPixels(&part, 32, 24, &format, WICBitmapTransformRotate0, 9 * 4,
                                    static_cast<UINT>(cut.size()), cut.data()),
              S_OK);
    for (int y = 0; y < 11; ++y) {
        ASSERT_EQ(memcmp(&cut[y * 9 * 4], &half[((5 + y) * 32 + 7) * 4], 9 * 4), 0) << y;
    }
    // Indices cannot be averaged; at full size they are the frame's own.
    format = GUID_WICPixelFormat8bppIndexed;
    // The buffer is larger than the 768 bytes this would need, so the refusal can only concern the
    // format at this size.
    EXPECT_EQ(transform->CopyPixels(nullptr, 32, 24, &format, WICBitmapTransformRotate0, 32,
                                    static_cast<UINT>(half.size()), half.data()),
              WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
    std::vector<uint8_t> indices(64 * 48);
    ASSERT_EQ(transform->CopyPixels(nullptr, 64, 48, &format, WICBitmapTransformRotate0, 64,
                                    static_cast<UINT>(indices.size()), indices.data()),
              S_OK);
    EXPECT_EQ(indices, whole.frame.pixels);
    // The format is still the indexed one that was refused at this size above. The different code
    // shows that the rotation is judged before the pixel format.
    EXPECT_EQ(transform->CopyPixels(nullptr, 32, 24, &format, WICBitmapTransformRotate90, 32,
                                    static_cast<UINT>(half.size()), half.data()),
              WINCODEC_ERR_UNSUPPORTEDOPERATION);
}

// The peak does not fall again, so the difference of two calls also reflects memory taken and
// freed in between, as far as it goes beyond the earlier peak.
SIZE_T PeakMemory() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    EXPECT_TRUE(K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
    return counters.PeakWorkingSetSize;
}

// Files of a few bytes whose headers claim pictures of about 2 GB: a
// thumbnail of them through the scaled copy takes memory of its own size.
TEST(Registered, HugeHeaderScalesInLittleMemory) {
    struct HugeCase {
        const char* name;
        uint8_t depth;
        uint32_t side; // width and height fields: pixels / 4
    };
    // Both stay just under 2^31 bytes: 6688 * 4 = 26752 pixels a side at 3 bytes make 2147008512,
    // and 11585 * 4 = 46340 a side at 1 byte make 2147395600. One step more in either side value
    // would pass that limit.
    const HugeCase cases[] = {{"huge_24bit.qmg", 24, 6688}, {"huge_8bit.qmg", 8, 11585}};
    for (const HugeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A 12-byte header of little-endian 32-bit fields. Both sides fit in 16 bits, so the upper
        // bytes are 0: 6688 is 0x1A20 and is written 20 1A 00 00.
        std::vector<uint8_t> file = {
            c.depth,
            0,
            0,
            0, // depth, ignored
            static_cast<uint8_t>(c.side),
            static_cast<uint8_t>(c.side >> 8),
            0,
            0, // width / 4
            static_cast<uint8_t>(c.side),
            static_cast<uint8_t>(c.side >> 8),
            0,
            0, // height / 4
        };
        if (c.depth == 8) {
            for (int i = 0; i < 256; ++i) {
                // Only blue varies between entries. The 0x77 in the unused fourth byte would show
                // if it were taken for alpha, since 0xFF is expected below.
                file.insert(file.end(), {static_cast<uint8_t>(i), 0x40, 0x80, 0x77});
            }
        }
        file.insert(file.end(), {1, 255, 2, 255}); // two runs at the top
        const std::string path = Scratch(c.name);
        ASSERT_TRUE(WriteFileBytes(path, file));
        ComRef<IWICBitmapDecoder> decoder;
        ASSERT_TRUE(SUCCEEDED(OpenByName(path, decoder.Out())));
        ComRef<IWICBitmapFrameDecode> frame;
        ASSERT_TRUE(SUCCEEDED(decoder->GetFrame(0, frame.Out())));
        UINT width = 0, height = 0;
        ASSERT_TRUE(SUCCEEDED(frame->GetSize(&width, &height)));
        EXPECT_EQ(width, c.side * 4);
        ComRef<SourceTransform> transform;
        ASSERT_TRUE(SUCCEEDED(
            frame->QueryInterface(IID_SourceTransform, reinterpret_cast<void**>(transform.Out()))));
        // Taken once decoder and frame exist, so that the growth comes from the scaled copy, the
        // single row and the small buffers of the test itself.
        const SIZE_T before = PeakMemory();
        UINT thumbWidth = 256, thumbHeight = 256;
        ASSERT_TRUE(SUCCEEDED(transform->GetClosestSize(&thumbWidth, &thumbHeight)));
        GUID format = GUID_WICPixelFormat32bppBGRA;
        // The fill value keeps a pixel that was not written from passing as black; the row buffer
        // below is filled for the same reason.
        std::vector<uint8_t> thumb(size_t(thumbWidth) * thumbHeight * 4, 0xCD);
        ASSERT_EQ(transform->CopyPixels(nullptr, thumbWidth, thumbHeight, &format,
                                        WICBitmapTransformRotate0, thumbWidth * 4,
                                        static_cast<UINT>(thumb.size()), thumb.data()),
                  S_OK);
        // One row of the full picture through the frame, too.
        const WICRect row = {0, static_cast<INT>(height) - 1, static_cast<INT>(width), 1};
        std::vector<uint8_t> last(size_t(width) * (c.depth / 8), 0xCD);
        ASSERT_EQ(frame->CopyPixels(&row, static_cast<UINT>(last.size()),
                                    static_cast<UINT>(last.size()), last.data()),
                  S_OK);
        const SIZE_T grown = PeakMemory() - before;
        // 64 MB against about 2 GB for the full picture: decoding it whole at any point in between
        // would go far beyond this.
        EXPECT_LT(grown, SIZE_T(64) << 20) << "peak working set grew by " << grown;
        // Nothing covers the bottom of the picture: black (palette entry 0).
        const uint8_t black[4] = {0, c.depth == 8 ? uint8_t(0x40) : uint8_t(0),
                                  c.depth == 8 ? uint8_t(0x80) : uint8_t(0), 0xFF};
        // The last pixel of the thumbnail, bottom right. At 8 bits it must have the colours of
        // palette entry 0, which are 0, 0x40, 0x80 here and not real black.
        EXPECT_EQ(memcmp(&thumb[thumb.size() - 4], black, 4), 0);
        // The row keeps the frame's own format, so this is palette index 0 at 8 bits and a blue of
        // 0 at 24.
        EXPECT_EQ(last[0], 0);
    }
    // A second loop, because the decoders of the first are released at the end of each pass and
    // could hold their files open until then.
    for (const HugeCase& c : cases) {
        DeleteFileA(Scratch(c.name).c_str());
    }
}

} // namespace
