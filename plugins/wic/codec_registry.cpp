#include "plugins/wic/codec_registry.h"

#include "plugins/wic/codec_identity.h"

namespace {

const char ClassKey[] = "CLSID\\" QMG_WIC_DECODER_CLSID;
const char InstanceKey[] = "CLSID\\" WIC_DECODER_CATEGORY "\\Instance\\" QMG_WIC_DECODER_CLSID;
const char ExtensionKey[] = QMG_WIC_FILE_EXTENSION;
const char ThumbnailKey[] = QMG_WIC_FILE_EXTENSION "\\ShellEx\\" SHELL_THUMBNAIL_HANDLER;
const char KindMapKey[] = "Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap";
// Windows reads the MIME type of an extension from "Content Type".
const char ContentTypeName[] = "Content Type";
const char PerceivedTypeName[] = "PerceivedType";

RegistryValue Text(RegistryRoot root, const std::string& key, const std::string& name,
                   const std::string& text) {
    return {root, key, name, RegistryString, text, 0, {}};
}

RegistryValue Number(const std::string& key, const std::string& name, uint32_t number) {
    return {RegistryClasses, key, name, RegistryDword, "", number, {}};
}

RegistryValue Bytes(const std::string& key, const std::string& name, const uint8_t* bytes,
                    uint32_t size) {
    return {RegistryClasses,
            key,
            name,
            RegistryBinary,
            "",
            0,
            std::vector<uint8_t>(bytes, bytes + size)};
}

} // namespace

std::vector<RegistryValue> CodecRegistryValues(const std::string& modulePath,
                                               const std::string& version, bool shellKeys) {
    const std::string key = ClassKey;
    std::vector<RegistryValue> values = {
        Text(RegistryClasses, key, "", QMG_WIC_FRIENDLY_NAME),
        Text(RegistryClasses, key, "FriendlyName", QMG_WIC_FRIENDLY_NAME),
        Text(RegistryClasses, key, "Author", QMG_WIC_AUTHOR),
        Text(RegistryClasses, key, "Description", "QMG pictures, 8 bits with a palette or 24 bits"),
        Text(RegistryClasses, key, "Vendor", QMG_WIC_VENDOR),
        Text(RegistryClasses, key, "ContainerFormat", QMG_WIC_CONTAINER_FORMAT),
        Text(RegistryClasses, key, "Version", version),
        Text(RegistryClasses, key, "SpecVersion", "1.0.0.0"),
        Text(RegistryClasses, key, "FileExtensions", QMG_WIC_FILE_EXTENSION),
        Text(RegistryClasses, key, "MimeTypes", QMG_WIC_MIME_TYPE),
        Number(key, "SupportAnimation", 0),
        Number(key, "SupportChromakey", 0),
        Number(key, "SupportLossless", 1),
        Number(key, "SupportMultiframe", 0),
        {RegistryClasses,
         key + "\\Formats\\" WIC_PIXEL_FORMAT_8BPP_INDEXED,
         "",
         RegistryKeyOnly,
         "",
         0,
         {}},
        {RegistryClasses,
         key + "\\Formats\\" WIC_PIXEL_FORMAT_24BPP_BGR,
         "",
         RegistryKeyOnly,
         "",
         0,
         {}},
        Text(RegistryClasses, key + "\\InprocServer32", "", modulePath),
        // The codec locks its own state: any apartment may call it.
        Text(RegistryClasses, key + "\\InprocServer32", "ThreadingModel", "Both"),
    };
    for (size_t i = 0; i < QmgWicPatternCount; ++i) {
        const WicPattern& pattern = QmgWicPatterns[i];
        const std::string patternKey = key + "\\Patterns\\" + std::to_string(i);
        values.push_back(Number(patternKey, "Position", pattern.position));
        values.push_back(Number(patternKey, "Length", pattern.length));
        values.push_back(Bytes(patternKey, "Pattern", pattern.pattern, pattern.length));
        values.push_back(Bytes(patternKey, "Mask", pattern.mask, pattern.length));
        values.push_back(Number(patternKey, "EndOfStream", 0));
    }
    values.push_back(Text(RegistryClasses, InstanceKey, "CLSID", QMG_WIC_DECODER_CLSID));
    values.push_back(Text(RegistryClasses, InstanceKey, "FriendlyName", QMG_WIC_FRIENDLY_NAME));
    if (shellKeys) {
        values.push_back(Text(RegistryClasses, ThumbnailKey, "", WIC_THUMBNAIL_PROVIDER));
        values.push_back(Text(RegistryClasses, ExtensionKey, PerceivedTypeName, "image"));
        values.push_back(Text(RegistryClasses, ExtensionKey, ContentTypeName, QMG_WIC_MIME_TYPE));
        values.push_back(
            Text(RegistryMachineSoftware, KindMapKey, QMG_WIC_FILE_EXTENSION, "picture"));
    }
    return values;
}

std::vector<RegistryRemoval> CodecRegistryRemovals(bool shellKeys) {
    std::vector<RegistryRemoval> removals = {
        {RemoveKeyTree, RegistryClasses, ClassKey, "", ""},
        {RemoveKeyTree, RegistryClasses, InstanceKey, "", ""},
    };
    if (shellKeys) {
        const std::vector<RegistryRemoval> shell = {
            {RemoveKeyTree, RegistryClasses, ThumbnailKey, "", ""},
            {RemoveValue, RegistryClasses, ExtensionKey, PerceivedTypeName, "image"},
            {RemoveValue, RegistryClasses, ExtensionKey, ContentTypeName, QMG_WIC_MIME_TYPE},
            {RemoveValue, RegistryMachineSoftware, KindMapKey, QMG_WIC_FILE_EXTENSION, "picture"},
            // .qmg itself stays while another program keeps something there
            // (its file type, its own handlers).
            {RemoveEmptyKey, RegistryClasses, QMG_WIC_FILE_EXTENSION "\\ShellEx", "", ""},
            {RemoveEmptyKey, RegistryClasses, ExtensionKey, "", ""},
        };
        removals.insert(removals.end(), shell.begin(), shell.end());
    }
    return removals;
}
