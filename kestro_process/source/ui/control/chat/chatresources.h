// Icons of the chat panel.
#pragma once

namespace kestro_native {

// Registers the chat icons; safe to call more than once.
void initChatResources();

constexpr const char* kChatIconMore = ":/chat/resources/svg/light-more-icon.svg";
constexpr const char* kChatIconArrowDown = ":/chat/resources/svg/light-arrow-down-icon.svg";
constexpr const char* kChatIconEveryone = ":/chat/resources/svg/light-everyone-icon.svg";
constexpr const char* kChatIconCheck = ":/chat/resources/svg/light-check-icon.svg";
constexpr const char* kChatIconError = ":/chat/resources/svg/light-error-icon.svg";
constexpr const char* kChatIconSuccess = ":/chat/resources/svg/light-success-icon.svg";
constexpr const char* kChatIconRowMore = ":/chat/resources/svg/light-more-vertical-icon.svg";
constexpr const char* kChatIconLock = ":/chat/resources/svg/light-lock-icon.svg";
constexpr const char* kChatIconClose = ":/chat/resources/svg/light-close-icon.svg";

}  // namespace kestro_native
