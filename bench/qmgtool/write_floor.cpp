// What the machine allows qmgtool's writes, measured beside qmgtool's own
// figures by run.py:
//
//   write_floor one-file MIB THREADS PATH
//       makes PATH and writes MIB MiB into it with pwrite, in blocks of
//       1 MiB, the blocks shared among THREADS threads (block i by thread
//       i mod THREADS), as a decoder writing bands side by side would;
//   write_floor many-files COUNT BYTES THREADS DIR
//       makes COUNT new files of BYTES bytes each in the one folder DIR,
//       shared among THREADS threads, as -j does with many small outputs.
//
// Each prints the seconds from the first file made to the last one closed
// (the files are removed afterwards, outside the time), and checks what it
// wrote: the file's size, or the number of files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t BlockBytes = size_t(1) << 20;

bool WriteAll(int fd, const uint8_t* bytes, size_t count, off_t at) {
    while (count > 0) {
        const ssize_t wrote = pwrite(fd, bytes, count, at);
        if (wrote <= 0)
            return false;
        bytes += wrote;
        count -= size_t(wrote);
        at += wrote;
    }
    return true;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int OneFile(size_t mib, unsigned threads, const char* path) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return 1;
    std::vector<std::thread> writers;
    std::atomic<bool> failed(false);
    for (unsigned t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            std::vector<uint8_t> block(BlockBytes, uint8_t(17 + t));
            for (size_t at = t; at < mib; at += threads)
                if (!WriteAll(fd, block.data(), BlockBytes, off_t(at * BlockBytes)))
                    failed = true;
        });
    for (std::thread& writer : writers)
        writer.join();
    const bool closed = close(fd) == 0;
    const double seconds = Seconds(start);
    struct stat status;
    const bool whole = stat(path, &status) == 0 && uint64_t(status.st_size) == mib * BlockBytes;
    unlink(path);
    if (failed || !closed || !whole)
        return 1;
    std::printf("%.6f\n", seconds);
    return 0;
}

int ManyFiles(size_t count, size_t bytes, unsigned threads, const char* folder) {
    std::vector<uint8_t> content(bytes, 7);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> makers;
    std::atomic<bool> failed(false);
    for (unsigned t = 0; t < threads; ++t)
        makers.emplace_back([&, t] {
            for (size_t i = t; i < count; i += threads) {
                const std::string path = std::string(folder) + "/f" + std::to_string(i);
                const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd < 0 || !WriteAll(fd, content.data(), bytes, 0) || close(fd) != 0)
                    failed = true;
            }
        });
    for (std::thread& maker : makers)
        maker.join();
    const double seconds = Seconds(start);
    size_t made = 0;
    for (size_t i = 0; i < count; ++i)
        made += unlink((std::string(folder) + "/f" + std::to_string(i)).c_str()) == 0;
    if (failed || made != count)
        return 1;
    std::printf("%.6f\n", seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "one-file") == 0)
        return OneFile(std::strtoul(argv[2], nullptr, 10), unsigned(std::atoi(argv[3])), argv[4]);
    if (argc == 6 && std::strcmp(argv[1], "many-files") == 0)
        return ManyFiles(std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10),
                         unsigned(std::atoi(argv[4])), argv[5]);
    std::fprintf(stderr, "usage: write_floor one-file MIB THREADS PATH\n"
                         "       write_floor many-files COUNT BYTES THREADS DIR\n");
    return 2;
}
