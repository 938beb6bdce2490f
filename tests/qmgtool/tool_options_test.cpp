// qmgtool's command line: what is a usage error and what each form means.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tools/qmgtool/tool_options.h"

namespace {

struct Parsed {
    bool ok;
    ToolOptions options;
    std::string error;
};

Parsed Parse(std::initializer_list<const char*> arguments) {
    static std::vector<std::string> storage;
    storage.assign({"qmgtool"});
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    static std::vector<char*> argv;
    argv.clear();
    for (std::string& argument : storage)
        argv.push_back(&argument[0]);
    Parsed parsed;
    parsed.ok = ParseToolArguments(int(argv.size()), argv.data(), &parsed.options, &parsed.error);
    return parsed;
}

std::vector<std::string> Inputs(const ToolOptions& options) {
    return std::vector<std::string>(options.inputs.begin(), options.inputs.end());
}

TEST(ToolOptions, UsageErrors) {
    struct Case {
        std::initializer_list<const char*> arguments;
        const char* error;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"convert", "a.QMG"}, "unknown command 'convert'"},
        {{"decode"}, "no input file given"},
        {{"decode", "-f"}, "no input file given"},
        {{"decode", "-x", "a.QMG"}, "unknown option '-x'"},
        {{"decode", "--force", "a.QMG"}, "unknown option '--force'"},
        {{"decode", "-o"}, "option -o needs a value"},
        {{"decode", "a.QMG", "-d"}, "option -d needs a value"},
        {{"decode", "-o", "", "a.QMG"}, "option -o needs a non-empty value"},
        {{"decode", "-o", "x.BMP", "a.QMG", "b.QMG"}, "-o takes a single input file"},
        {{"encode", "-o", "x.QMG", "-d", "out", "a.BMP"}, "-o and -d cannot be used together"},
        {{"decode", "-d", "a", "-d", "b", "a.QMG"}, "option -d given twice"},
        {{"info", "-f", "a.QMG"}, "info takes no -f, -o or -d"},
        {{"info", "-d", "out", "a.QMG"}, "info takes no -f, -o or -d"},
        {{"info"}, "no input file given"},
        {{"info", "a.QMG", "-"}, "- (standard input) must be the only input"},
        {{"decode", "-", "--", "-"}, "- (standard input) must be the only input"},
        {{"decode", "-"}, "- (standard input) needs -o"},
        {{"encode", "-d", "out", "-"}, "- (standard input) needs -o"},
        {{"thumbnail", "-s", "8", "-", "-", "x"}, "thumbnail takes one input and one output file"},
        {{"decode", "--in-place", "a.QMG"}, "only thumbnail takes --in-place"},
        {{"thumbnail", "--in-place", "-f", "-s", "8", "a.QMG", "t.png"},
         "--in-place and -f cannot be used together"},
    };
    for (const Case& c : cases) {
        const Parsed parsed = Parse(c.arguments);
        SCOPED_TRACE(c.error);
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(ToolOptions, Forms) {
    Parsed parsed = Parse({"decode", "a.QMG", "-f", "-d", "out", "b.QMG"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.command, CommandDecode);
    EXPECT_TRUE(parsed.options.force);
    EXPECT_STREQ(parsed.options.outputDir, "out");
    EXPECT_EQ(parsed.options.outputPath, nullptr);
    EXPECT_EQ(Inputs(parsed.options), (std::vector<std::string>{"a.QMG", "b.QMG"}));

    parsed = Parse({"encode", "-ox.QMG", "a.bmp"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.command, CommandEncode);
    EXPECT_FALSE(parsed.options.force);
    EXPECT_STREQ(parsed.options.outputPath, "x.QMG");

    // After "--", names that look like options are files.
    parsed = Parse({"info", "a", "--", "-f", "--help"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.command, CommandInfo);
    EXPECT_EQ(Inputs(parsed.options), (std::vector<std::string>{"a", "-f", "--help"}));

    // A lone "-" is standard input, and -o - standard output.
    parsed = Parse({"info", "-"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(Inputs(parsed.options), (std::vector<std::string>{"-"}));
    parsed = Parse({"decode", "-o", "-", "-"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_STREQ(parsed.options.outputPath, "-");
    EXPECT_EQ(Inputs(parsed.options), (std::vector<std::string>{"-"}));

    // thumbnail's second file is its output, like -o's: "-" there is
    // standard output, and "-" first standard input.
    struct Thumbnail {
        std::initializer_list<const char*> arguments;
        const char* input;
        const char* output;
        bool inPlace;
    };
    const Thumbnail thumbnails[] = {
        {{"thumbnail", "-s", "64", "x.QMG", "-"}, "x.QMG", "-", false},
        {{"thumbnail", "-s", "64", "-", "t.png"}, "-", "t.png", false},
        {{"thumbnail", "--in-place", "-s", "64", "x.QMG", "t.png"}, "x.QMG", "t.png", true},
    };
    for (const Thumbnail& t : thumbnails) {
        parsed = Parse(t.arguments);
        SCOPED_TRACE(testing::Message() << t.input << " " << t.output);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.options.command, CommandThumbnail);
        EXPECT_EQ(Inputs(parsed.options), (std::vector<std::string>{t.input}));
        EXPECT_STREQ(parsed.options.outputPath, t.output);
        EXPECT_EQ(parsed.options.inPlace, t.inPlace);
        EXPECT_EQ(parsed.options.thumbnailSize, 64);
    }

    for (auto arguments : {std::initializer_list<const char*>{"--help"},
                           {"-h"},
                           {"decode", "-o", "x", "a", "b", "--help"}}) {
        parsed = Parse(arguments);
        EXPECT_TRUE(parsed.ok);
        EXPECT_EQ(parsed.options.command, CommandHelp);
    }
    parsed = Parse({"--version"});
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.options.command, CommandVersion);
}

} // namespace
