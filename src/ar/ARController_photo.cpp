// Photo capture: the middle three quarters of the frame's width, at the end of the frame in
// which it was asked for, as a JPEG file.
#include <string>

#include "ar/ARController.h"
#include "platform/assets/picture.h"
#include "platform/files.h"
#include "platform/host_channel.h"
#include "platform/log.h"
#include "platform/render/renderer.h"
#include "platform/scene.h"

namespace velmo {
namespace {

constexpr int kPhotoQuality = 80;

// Days from 0001-01-01 to the date, proleptic Gregorian (the usual days-from-civil count,
// shifted to start the year in March so the leap day comes last).
int64_t daysSinceYearOne(int year, int month, int day) {
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
    const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // era * 146097 + dayOfEra counts from 0000-03-01; 0001-01-01 is day 306 of that count.
    return era * 146097 + dayOfEra - 306;
}

}  // namespace

std::string ARController::photoName(const DateTime& local, int64_t ticksInSecond) {
    constexpr int64_t ticksPerSecond = 10'000'000;
    const int64_t seconds = daysSinceYearOne(local.year, local.month, local.day) * 86400 + local.hour * 3600 +
                            local.minute * 60 + local.second;
    return "photo_" + std::to_string(seconds * ticksPerSecond + ticksInSecond) + ".jpg";
}

void ARController::takePhoto(const std::string& savePath) {
    if (isTakingPhoto) return;
    startRoutine(takePhotoHandle(savePath));
}

void ARController::takePhotoToCache() {
    const UtcTime now = scene().clock().utcNow();
    const int64_t nanos = now.time_since_epoch().count();
    const int64_t inSecond = ((nanos % 1'000'000'000) + 1'000'000'000) % 1'000'000'000;
    takePhoto(savePhotoPath + photoName(localDateTime(now), inSecond / 100));
}

void ARController::setSavePhotoPath(const std::string& path) {
    savePhotoPath = path.ends_with('/') ? path : path + "/";
    logLine("save photo path changed to :", savePhotoPath);
}

Routine ARController::takePhotoHandle(std::string savePath) {
    isTakingPhoto = true;
    // Every way out ends the capture, also a routine ended early because the AR view closed.
    struct EndCapture {
        Ref<ARController> controller;
        ~EndCapture() {
            if (controller) controller->isTakingPhoto = false;
        }
    } endCapture{refTo(*this)};
    co_await endOfFrame();

    const int width = scene().screen().width, height = scene().screen().height;
    logLine("Screen:", std::to_string(width), " ", std::to_string(height), "  save path:", savePath);
    auto fail = [&savePath](const std::string& reason) { logLine("take photo error:", savePath, ": ", reason); };
    if (width < 4 || height < 1) {
        fail("the screen is " + std::to_string(width) + "x" + std::to_string(height) + " pixels");
        co_return;
    }
    render::Renderer* renderer = render::Renderer::of(scene());
    if (!renderer) {
        fail("nothing draws the view");
        co_return;
    }
    const render::FrameRect middle{width / 8, 0, width * 3 / 4, height};
    // Read as RGBA, the frame's own layout (no repacking); JPEG keeps colour only, so the
    // encoder drops the alpha.
    Result<PixelImage> pixels = renderer->readFrame(middle, 4);
    if (!pixels) {
        fail(pixels.message());
        co_return;
    }
    Result<std::vector<uint8_t>> jpeg = encodeJpeg(*pixels, kPhotoQuality);
    if (!jpeg) {
        fail(jpeg.message());
        co_return;
    }
    // A temporary file renamed over the path: an existing photo is never lost half-way.
    if (const Status written = writeAllAtomic(savePath, *jpeg); !written) {
        fail(written.message());
        co_return;
    }
    isTakingPhoto = false;
    host::sendMessage(msgSavePhotoComplete);
}

}  // namespace velmo
