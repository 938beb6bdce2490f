// The run over the inputs: one file after another, or several at once
// (-j), with the same outputs, lines and exit status either way.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "export/file_identity.h"
#include "export/path_split.h"
#include "export/staged_file.h"
#include "tools/qmgtool/tool_commands.h"
#include "tools/formats/png_format.h"
#include "tools/qmgtool/interrupt_cleanup.h"
#include "tools/qmgtool/tool_console.h"
#include "tools/qmgtool/tool_files.h"

static_assert(MaxJobs <= TemporaryFilesAtOnce, "every job may stage a file at once");

namespace {

// The outputs written so far in this run, by the file each one is, with
// the input it was made from.
using WrittenOutputs = std::map<std::pair<uint64_t, uint64_t>, std::string>;

std::pair<uint64_t, uint64_t> KeyOf(const FileIdentity& identity) {
    return {identity.volume, identity.index};
}

struct RunState {
    const ToolOptions* options;
    bool png;                         // decode writes PNG
    unsigned threadsPerFile;          // threads that may work on one file
    std::vector<std::string> outputs; // the output of each input; empty when none can be named
    std::mutex writtenLock;
    WrittenOutputs written;
};

// An output may be neither the input itself nor, by whatever spelling, an
// output of an earlier input of this run: either would destroy a file that
// the user still has no other copy of.
bool OutputIsFree(const char* source, const char* output, RunState* run, ToolReport* report) {
    if (IsStandardOutput(output))
        return true;
    FileIdentity identity;
    if (!ReadFileIdentity(output, &identity))
        return true;
    if (std::string(source) != StandardInputName && IsSameFile(source, output)) {
        ReportOutputFailure(report, OutputIsSource, output, source);
        return false;
    }
    std::lock_guard<std::mutex> hold(run->writtenLock);
    const auto earlier = run->written.find(KeyOf(identity));
    if (earlier != run->written.end()) {
        ReportRepeatedOutput(report, output, earlier->second.c_str(), source);
        return false;
    }
    return true;
}

void NoteWritten(const char* source, const char* output, RunState* run) {
    FileIdentity identity;
    if (IsStandardOutput(output) || !ReadFileIdentity(output, &identity))
        return;
    std::lock_guard<std::mutex> hold(run->writtenLock);
    run->written.emplace(KeyOf(identity), source);
}

void ConvertFile(RunState* run, size_t index, ToolReport* report) {
    const ToolOptions& options = *run->options;
    const char* source = options.inputs[index];
    if (options.command == CommandInfo) {
        DescribeFile(source, report);
        return;
    }
    if (run->outputs[index].empty()) {
        ReportOutputFailure(report, OutputNameTooLong, "", source);
        return;
    }
    const char* output = run->outputs[index].c_str();
    if (!OutputIsFree(source, output, run, report))
        return;
    const bool done =
        options.command == CommandDecode
            ? DecodeFile(source, output, options.force, run->png, run->threadsPerFile, report)
            : EncodeFile(source, output, options.force, report);
    if (done)
        NoteWritten(source, output, run);
}

// What a file of the run touches, as keys that two spellings of one file
// share: an existing file by its identity, a file yet to be made by its
// folder's identity and its name (letter case folded where the system
// folds it). Two files that share a key are converted in the order of the
// inputs, so that what one writes is there when the other looks (the
// refusal of a repeated output, an output that is another's input).
std::vector<std::string> KeysOf(const char* path, bool isOutput) {
    const PathSyntax& syntax = ProgramPathSyntax();
    FileIdentity identity;
    if (ReadFileIdentity(path, &identity))
        return {"f" + std::to_string(identity.volume) + ":" + std::to_string(identity.index)};
    if (!isOutput)
        return {};
    const size_t folderLength = FolderLength(path, syntax);
    std::pair<std::string, std::string> parts = {std::string(path, folderLength),
                                                 std::string(path + folderLength)};
    if (!ReadFileIdentity(parts.first.empty() ? "." : parts.first.c_str(), &identity))
        return {"p" + std::string(path)};
    if (syntax.windowsRules)
        for (char& c : parts.second)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
    return {"n" + std::to_string(identity.volume) + ":" + std::to_string(identity.index) + ":" +
            parts.second};
}

// For each input, the earlier inputs that it must wait for: the last
// earlier one that shares each of its keys (which itself waited for the
// ones before it).
std::vector<std::vector<size_t>> OrderDependencies(const RunState& run) {
    const ToolOptions& options = *run.options;
    std::vector<std::vector<size_t>> waits(options.inputs.size());
    if (options.command == CommandInfo)
        return waits;
    std::map<std::string, size_t> lastUser;
    for (size_t index = 0; index < options.inputs.size(); ++index) {
        std::vector<std::string> keys = KeysOf(options.inputs[index], false);
        if (!run.outputs[index].empty()) {
            std::vector<std::string> outputKeys = KeysOf(run.outputs[index].c_str(), true);
            keys.insert(keys.end(), outputKeys.begin(), outputKeys.end());
        }
        for (const std::string& key : keys) {
            // An output that is its own input is refused, never waited for.
            const auto earlier = lastUser.find(key);
            if (earlier != lastUser.end() && earlier->second != index)
                waits[index].push_back(earlier->second);
            lastUser[key] = index;
        }
    }
    return waits;
}

// The files of one run converted by `jobs` threads. Each file's lines are
// kept until every file before it has been shown, so that the run shows
// them as one thread would.
struct FileResult {
    std::string errors;
    std::string lines;
    ToolReport report;
    bool done;
};

void RunInParallel(RunState* run, unsigned jobs, ToolReport* report) {
    const size_t count = run->options->inputs.size();
    const std::vector<std::vector<size_t>> waits = OrderDependencies(*run);
    std::vector<FileResult> results(count);
    std::mutex lock;
    std::condition_variable changed;
    size_t next = 0;
    // Files converted side by side share the disk, the memory and the
    // descriptors: a file that fails beside others may have failed for
    // them (a disk filled by another file's temporary file). It is
    // converted again alone, with nothing else in progress, as -j 1 would
    // have converted it; a failure leaves nothing behind, so the second
    // try starts where the first did.
    size_t converting = 0;
    bool aloneWaiting = false;
    bool alone = false;

    const auto convert = [&](size_t index) {
        FileResult& result = results[index];
        result.errors.clear();
        result.lines.clear();
        BeginCapturedReport(&result.report, &result.errors, &result.lines);
        ConvertFile(run, index, &result.report);
    };
    const auto work = [&] {
        KeepInterruptsFromThisThread();
        for (;;) {
            size_t index;
            {
                std::unique_lock<std::mutex> hold(lock);
                if (next == count)
                    return;
                index = next++;
                // Files are taken in the order of the inputs, so a file
                // waits only for files that are already being converted.
                changed.wait(hold, [&] {
                    for (size_t earlier : waits[index])
                        if (!results[earlier].done)
                            return false;
                    return !aloneWaiting && !alone;
                });
                ++converting;
            }
            convert(index);
            std::unique_lock<std::mutex> hold(lock);
            --converting;
            changed.notify_all();
            if (results[index].report.failures != 0) {
                changed.wait(hold, [&] { return !aloneWaiting && !alone; });
                aloneWaiting = true;
                changed.wait(hold, [&] { return converting == 0; });
                aloneWaiting = false;
                alone = true;
                hold.unlock();
                convert(index);
                hold.lock();
                alone = false;
            }
            // Every change above may let another thread go on.
            results[index].done = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < jobs; ++i)
        threads.emplace_back(work);
    for (size_t index = 0; index < count; ++index) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return results[index].done; });
        hold.unlock();
        ShowCapturedReport(report, results[index].report);
        results[index].errors.clear();
        results[index].lines.clear();
    }
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace

int RunToolCommand(const ToolOptions& options, bool terminal) {
    ToolReport report;
    if (options.command == CommandThumbnail) {
        BeginReport(&report, 1, terminal);
        RunState run;
        run.options = &options;
        run.png = true;
        run.threadsPerFile = 1;
        const OutputRule rule = options.inPlace ? OutputInPlace
                                : options.force ? OutputReplacing
                                                : OutputNew;
        if (OutputIsFree(options.inputs[0], options.outputPath, &run, &report))
            ThumbnailFile(options.inputs[0], options.outputPath, options.thumbnailSize, rule,
                          &report);
        ReportFileDone(&report);
        EndReport(&report);
        return report.failures == 0 ? 0 : 1;
    }
    BeginReport(&report, options.inputs.size(), terminal);
    // A folder for the outputs that is not there would fail every file
    // alike: the run ends at once, with the folder named.
    FileIdentity folder;
    if (options.outputDir != nullptr && !ReadFileIdentity(options.outputDir, &folder)) {
        ReportMissingFolder(&report, options.outputDir);
        EndReport(&report);
        return 1;
    }
    const bool png = options.outputType == OutputTypePng ||
                     (options.outputType == OutputTypeByName && options.outputPath != nullptr &&
                      HasPngExtension(options.outputPath));
    const char* extension = options.command == CommandDecode ? (png ? ".png" : ".BMP") : ".QMG";
    RunState run;
    run.options = &options;
    run.png = png;
    run.outputs.resize(options.inputs.size());
    if (options.command != CommandInfo)
        for (size_t index = 0; index < options.inputs.size(); ++index) {
            if (options.outputPath != nullptr)
                run.outputs[index] = options.outputPath;
            else if (!MakeOutputPath(&run.outputs[index], options.inputs[index], options.outputDir,
                                     extension))
                run.outputs[index].clear();
        }

    unsigned jobs = options.jobs != 0 ? options.jobs : UsableProcessors();
    if (jobs > MaxJobs)
        jobs = MaxJobs;
    if (jobs > options.inputs.size())
        jobs = unsigned(options.inputs.size());
    // Files converted one at a time get every processor each; files
    // converted side by side share them already.
    run.threadsPerFile = jobs <= 1 ? UsableProcessors() : 1;
    if (jobs <= 1) {
        for (size_t index = 0; index < options.inputs.size(); ++index) {
            ConvertFile(&run, index, &report);
            ReportFileDone(&report);
        }
    } else {
        RunInParallel(&run, jobs, &report);
    }
    EndReport(&report);
    return report.failures == 0 ? 0 : 1;
}
