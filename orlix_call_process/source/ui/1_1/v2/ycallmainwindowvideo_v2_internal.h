// Constants shared by the video call window's source files.
#pragma once

namespace rora_call {
namespace video_window {

constexpr int kBarHeight = 50;
constexpr const char* kSvg = ":/icon/resources/svg/";

}  // namespace video_window
}  // namespace rora_call
