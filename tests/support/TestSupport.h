// Helpers shared by the tests: temporary folders, whole-file reads, running
// independent tools, and small fixtures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/Progress.h"

namespace velmora::test {

// A fresh folder under the temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

struct CommandResult {
    int exitCode = -1;  // -1 when the program could not be started
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs argv[0] (looked up on PATH) with the arguments, without a shell.
CommandResult RunCommand(const std::vector<std::string>& argv);
bool HaveProgram(const std::string& name);

// A parameterised test's name made of a file name or phrase: every character
// that is not a letter or digit becomes "_".
std::string TestNameOf(const std::string& text);

// The folder of real-world media beside the project, or "" when absent.
std::string SharedMediaDir();

// A test-pattern clip made by the ffmpeg tool at dir/name (the container
// follows the name): `frames` frames of `size` at `rate` frames per second,
// Motion JPEG unless other encoder arguments are given. Fails the test when
// the tool fails.
std::string MakeTestClip(const TempDir& dir, const std::string& name, int frames, const std::string& size = "40x30",
                         const std::string& rate = "10", const std::vector<std::string>& codec = {"-c:v", "mjpeg"});

// A clip of 100 H.264 frames of 320 x 240 with B-frames (dir/name), `flips`
// of whose bytes in the middle half are flipped, the same ones every time:
// its decoder meets damage, and on several threads hides it in ways that vary
// from run to run. The less damage, the more often the decoder's marks of it
// on the pictures get lost on several threads.
std::string MakeDamagedH264Clip(const TempDir& dir, const std::string& name, int flips = 40);

// A GIF's frame delays in hundredths of a second, and its frame count, as
// the ffprobe tool reads them (-1 frames when it cannot).
std::vector<std::string> GifDelays(const std::string& gif);
int GifFrameCount(const std::string& gif);

// Mean absolute difference of two w x h RGB images after averaging 8 x 8
// blocks, so that dithering noise cancels out.
double BlockDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h);

// The frames of a video or GIF as the ffmpeg tool decodes them: RGB, one
// frame per picture (no frame rate conversion), after the filters given.
std::vector<std::vector<uint8_t>> DecodedFrames(const std::string& path, int width, int height,
                                                const std::string& filters = {});

// A progress sink that records its calls in order: "max N" and "value N".
class RecordingProgress : public ProgressSink {
public:
    void SetMax(int32_t v) override { calls.push_back("max " + std::to_string(v)); }
    void SetValue(int32_t v) override { calls.push_back("value " + std::to_string(v)); }
    std::vector<std::string> calls;
};

}  // namespace velmora::test
