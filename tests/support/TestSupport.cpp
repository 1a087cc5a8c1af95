/*
 * Gives tests a temporary folder, whole-file reads and writes, and RunCommand, which spawns a
 * program without a shell and collects its output and exit status. The ffmpeg and ffprobe helpers
 * build on RunCommand to make synthetic clips, damage one, and read back frame counts, delays and
 * decoded RGB frames. BlockDifference then compares such frames.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The parent's environment, passed unchanged to each spawned program.
extern char** environ;

namespace velmora::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    // mkdtemp creates the folder and replaces the X's in place, so the pattern string becomes the
    // path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error-code form keeps the destructor from throwing; a folder that cannot be removed is
    // left behind.
    std::filesystem::remove_all(m_path, ec);
}

// A file that cannot be opened reads as empty.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

CommandResult RunCommand(const std::vector<std::string>& argv) {
    CommandResult result;
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the pipe ends out of the child, except the copies dup2'd onto its
    // standard output and error. If either pipe fails, the exit code stays -1.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // Standard input reads /dev/null, so a program that waits for input sees end of file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the reads below would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc == 0) {
        // Read both pipes together so that neither can fill up and stall the child.
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        std::string* sinks[2] = {&result.output, &result.errors};
        int open = 2;
        char buffer[65536];
        while (open > 0 && poll(fds, 2, -1) > 0) {
            for (int i = 0; i < 2; ++i) {
                // A read of 0 bytes, or a failed read, retires that pipe; poll ignores the
                // negative descriptor after that.
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<size_t>(n));
                } else {
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A death by signal is reported as 128 plus the signal number, as shells do; a failed
        // spawn leaves -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
}

bool HaveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // A name with a slash is checked as given, without searching PATH.
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Empty entries, such as the one after a trailing colon, are skipped. With PATH unset,
    // "/usr/bin:/bin" is searched.
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// For example, "clip 1.mp4" becomes "clip_1_mp4".
std::string TestNameOf(const std::string& text) {
    std::string name = text;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

std::string SharedMediaDir() {
    const std::filesystem::path dir = VELMORA_SHARED_MEDIA;
    std::error_code ec;
    // Returns "" when the folder is absent, otherwise its path with links resolved.
    return std::filesystem::is_directory(dir, ec) ? std::filesystem::weakly_canonical(dir).string() : std::string();
}

std::string MakeTestClip(const TempDir& dir, const std::string& name, int frames, const std::string& size,
                         const std::string& rate, const std::vector<std::string>& codec) {
    const std::string path = dir.File(name);
    // lavfi's testsrc2 generates the picture, so no input file is needed; -y overwrites an
    // existing file.
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=" + size + ":rate=" + rate, "-frames:v", std::to_string(frames)};
    // The encoder arguments go after the input and before the path, so they apply to the output.
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(path);
    const CommandResult r = RunCommand(argv);
    // EXPECT rather than ASSERT, so the path is still returned after a tool failure and the caller
    // carries on.
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return path;
}

std::vector<std::string> GifDelays(const std::string& gif) {
    const CommandResult r = RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "packet=duration", "-of", "csv=p=0", gif});
    std::vector<std::string> out;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
}

std::string MakeDamagedH264Clip(const TempDir& dir, const std::string& name, int flips) {
    const std::string path = MakeTestClip(dir, name, 100, "320x240", "25", {"-c:v", "libx264", "-bf", "2", "-g", "50"});
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // A fixed seed for this linear congruential step flips the same bytes on every run, inside the
    // middle half of the file. For a 100000-byte file the first flip is at 25000 + (1103527590 >>
    // 8) % 50000 = 35654. XOR with 0xFF inverts all eight bits, so hitting a byte twice restores
    // it.
    uint32_t seed = 1;
    for (int i = 0; i < flips; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[bytes.size() / 4 + (seed >> 8) % (bytes.size() / 2)] ^= 0xFF;
    }
    WriteFileBytes(path, bytes);
    return path;
}

int GifFrameCount(const std::string& gif) {
    const CommandResult r = RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                        "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", gif});
    try {
        // A failed run, or output that does not start with a number, gives -1.
        return r.exitCode == 0 ? std::stoi(r.output) : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

double BlockDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h) {
    double total = 0;
    int blocks = 0;
    // Only whole 8 x 8 blocks are compared, so pixels past the last full block are ignored, and an
    // image under 8 pixels on a side gives 0. Each channel of each block adds the difference of
    // its two means: means of 100 and 104 add 4. The total is then averaged over blocks times
    // channels.
    for (int by = 0; by + 8 <= h; by += 8)
        for (int bx = 0; bx + 8 <= w; bx += 8)
            for (int c = 0; c < 3; ++c) {
                double sa = 0, sb = 0;
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x) {
                        sa += a[static_cast<size_t>((y * w + x) * 3 + c)];
                        sb += b[static_cast<size_t>((y * w + x) * 3 + c)];
                    }
                total += std::abs(sa - sb) / 64.0;
                ++blocks;
            }
    return blocks ? total / blocks : 0;
}

std::vector<std::vector<uint8_t>> DecodedFrames(const std::string& path, int width, int height,
                                                const std::string& filters) {
    // passthrough keeps each decoded picture once, neither duplicated nor dropped to fit a rate.
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough"};
    if (!filters.empty()) argv.insert(argv.end(), {"-vf", filters});
    argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    const CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    std::vector<std::vector<uint8_t>> frames;
    // The raw output is cut into frames of width x height x 3 bytes, so these sizes must match the
    // decoded or filtered pictures. A partial frame at the end is dropped.
    for (size_t at = 0; frameBytes > 0 && at + frameBytes <= r.output.size(); at += frameBytes)
        frames.emplace_back(r.output.begin() + static_cast<std::ptrdiff_t>(at),
                            r.output.begin() + static_cast<std::ptrdiff_t>(at + frameBytes));
    return frames;
}

}  // namespace velmora::test
