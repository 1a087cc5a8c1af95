/*
 * Reads one file's details for the details pane, choosing a reader by extension: SWF movies are
 * listed with the extraction tool, GIFs are decoded frame by frame, and anything else is opened as
 * a video. Each reader fills the shared ClipDetails, sets problem and returns early when the file
 * cannot be read, and leaves what it cannot learn at the defaults. Every thumbnail is sized by one
 * helper that keeps the aspect ratio and never enlarges.
 */
#include "conversion/ClipDetails.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "conversion/CommandRunner.h"
#include "conversion/FileRoutines.h"
#include "conversion/SwfJob.h"
#include "conversion/WorkFolder.h"
#include "gif/GifFrameReader.h"
#include "imaging/JpegFile.h"
#include "imaging/PathText.h"
#include "imaging/VbError.h"
#include "imaging/cDIB.h"
#include "video/PictureDrawer.h"
#include "video/VideoSource.h"

namespace velmora {

namespace {

// A surface for a picture of w x h made to fit a square of `side`.
std::shared_ptr<cDIB> ThumbnailFor(int32_t w, int32_t h, int32_t side) {
    // A size of zero or less gives null, so the caller keeps no thumbnail.
    if (w < 1 || h < 1 || side < 1) return nullptr;
    // The scale is capped at 1, so a picture smaller than side keeps its size; 640x480 with side
    // 160 gives 0.25, so the surface is 160x120.
    const double scale = std::min(1.0, static_cast<double>(side) / std::max(w, h));
    auto thumbnail = std::make_shared<cDIB>();
    // Each side is at least 1: 1000x2 with side 100 scales the height to 0.2, which would truncate
    // to 0, so it becomes 1.
    if (!thumbnail->Create(std::max(1, static_cast<int32_t>(w * scale)), std::max(1, static_cast<int32_t>(h * scale)), 32))
        return nullptr;
    return thumbnail;
}

void DescribeVideo(const std::string& path, int32_t side, ClipDetails& d) {
    std::unique_ptr<VideoSource> video = VideoSource::Open(path, {}, &d.problem);
    if (!video) {
        // Open may fail without saying why, so a general reason stands in.
        if (d.problem.empty()) d.problem = "the file cannot be read as a video";
        return;
    }
    d.kind = video->ContainerName();
    if (const std::string codec = video->CodecName(); !codec.empty()) d.kind += ", " + codec;
    d.width = video->DisplayWidth();
    d.height = video->DisplayHeight();
    d.seconds = video->FileSeconds();
    d.framesPerSecond = video->FrameRate();
    d.frames = video->FrameCountEstimate();
    std::shared_ptr<const DecodedPicture> picture;
    double time = 0;
    // Only the first decoded picture is drawn; a video with no decodable frame keeps its details
    // but gets no thumbnail.
    if (!video->Next(picture, time)) return;
    PictureDrawer drawer(DrawStyle{true, true, video->Rotation()});
    d.thumbnail = ThumbnailFor(d.width, d.height, side);
    if (d.thumbnail && !drawer.Draw(picture.get(), *d.thumbnail)) d.thumbnail.reset();
}

void DescribeGif(const std::string& path, int32_t side, ClipDetails& d) {
    GifFrameReader reader;
    if (!reader.Open(path)) {
        d.problem = "the file cannot be read as a GIF";
        return;
    }
    d.kind = "Animated GIF";
    d.width = reader.ScreenWidth();
    d.height = reader.ScreenHeight();
    GifImage image;
    int64_t hundredths = 0;
    cDIB first;
    while (reader.Next(image)) {
        // Frames are counted for every image, but only the very first one is painted; if it is
        // empty, the GIF gets no thumbnail.
        if (d.frames++ == 0 && !image.indices.IsEmpty()) {
            // The first picture as a viewer first shows it, on the background.
            if (d.width < 1 || d.height < 1) {
                d.width = image.indices.Width();
                d.height = image.indices.Height();
            }
            if (first.Create(d.width, d.height, 32)) {
                first.Cls(reader.BackgroundColour());
                // Pixels past the screen's right or bottom edge are dropped, and transparent ones
                // leave the background showing.
                for (int32_t y = 0; y < image.indices.Height() && image.top + y < d.height; ++y)
                    for (int32_t x = 0; x < image.indices.Width() && image.left + x < d.width; ++x) {
                        const uint8_t index = MapByteView(image.indices)(x, y);
                        if (image.transparent && index == *image.transparent) continue;
                        MapPixelView(first)(image.left + x, image.top + y) = image.palette[index];
                    }
            }
        }
        // Delays are in hundredths: ten frames of delay 5 add up to 50, which is 0.5 s and 20
        // frames a second.
        hundredths += image.delay;
    }
    d.seconds = hundredths / 100.0;
    // A total delay of zero leaves the rate unknown rather than dividing by zero.
    if (d.seconds > 0) d.framesPerSecond = static_cast<double>(d.frames) / d.seconds;
    if (first.IsEmpty()) return;
    d.thumbnail = ThumbnailFor(d.width, d.height, side);
    PictureDrawer drawer;
    if (d.thumbnail && !drawer.Scale(first, *d.thumbnail)) d.thumbnail.reset();
}

void DescribeSwf(const std::string& path, const std::string& tool, double framesPerSecond, int32_t side,
                 ClipDetails& d) {
    int32_t exitCode = -1;
    const std::string listing = GetCommandOutput({tool, "--", path}, true, true, true, {}, &exitCode);
    // Any non-zero exit code means the listing cannot be trusted, so nothing else is read.
    if (exitCode != 0) {
        d.problem = "the movie cannot be read";
        return;
    }
    std::vector<std::string> ids;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        for (std::string& id : ListedImageIds(line)) ids.push_back(std::move(id));
    d.jpegImages = static_cast<int32_t>(ids.size());
    d.kind = "SWF movie";
    // The rate is clamped to 1–30 and each JPEG image counts as one frame: 45 images at 15 a
    // second give 3 s.
    d.framesPerSecond = std::clamp(framesPerSecond, 1.0, 30.0);
    d.frames = d.jpegImages;
    d.seconds = d.frames / d.framesPerSecond;
    if (ids.empty()) return;
    // The first image: its size and its picture.
    const WorkFolder scratch("details");
    // Without a scratch folder the counts stay, but there is no size and no thumbnail.
    if (!scratch.Ok()) return;
    const std::string jpeg = scratch.File("first.jpg"), bitmap = scratch.File("first.bmp");
    GetCommandOutput({tool, "-j", ids.front(), "-o", jpeg, "--", path}, true);
    // The size comes from the extracted JPEG; if extraction failed, width and height stay 0.
    if (!JpegDimensions(jpeg, d.width, d.height)) return;
    cDIB picture;
    if (!CompletesWithoutRuntimeError([&] { JpegFileToBitmapFile(jpeg, bitmap); }) ||
        picture.CreateFromBitmapFile(bitmap) == 0)
        return;
    d.thumbnail = ThumbnailFor(d.width, d.height, side);
    if (d.thumbnail)
        picture.Stretch(*d.thumbnail, 0, 0, d.thumbnail->Width(), d.thumbnail->Height(), 0, 0, picture.Width(),
                        std::abs(picture.Height()), SRCCOPY);
}

}  // namespace

ClipDetails DescribeClip(const std::string& path, const std::string& swfTool, double swfFramesPerSecond,
                         int32_t thumbnailSide) {
    ClipDetails d;
    // A non-empty input problem ends the call before any reader runs.
    if (const std::string problem = InputProblem(path); !problem.empty()) {
        d.problem = problem;
        return d;
    }
    const std::string extension = ExtensionOf(path);
    if (extension == "SWF") {
        DescribeSwf(path, swfTool.empty() ? ProgramFolder() + "swfextract" : swfTool, swfFramesPerSecond,
                    thumbnailSide, d);
    } else if (extension == "GIF") {
        DescribeGif(path, thumbnailSide, d);
    } else {
        DescribeVideo(path, thumbnailSide, d);
    }
    return d;
}

}  // namespace velmora
