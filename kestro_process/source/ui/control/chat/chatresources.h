// Icons of the chat panel.
#pragma once

namespace kestro_native {

// Registers the chat icons and the kit's (the chat shares some); safe to call more than once.
void initChatResources();

constexpr const char* kChatIconMore = ":/icon/resources/svg/more-black.svg";
constexpr const char* kChatIconArrowDown = ":/icon/resources/svg/down-arrow.svg";
constexpr const char* kChatIconEveryone = ":/icon/resources/svg/everyone-ava.svg";
constexpr const char* kChatIconCheck = ":/icon/resources/svg/select-checked.svg";
constexpr const char* kChatIconError = ":/icon/resources/svg/error.svg";
constexpr const char* kChatIconSavedError = ":/icon/resources/svg/error-24.svg";
constexpr const char* kChatIconSuccess = ":/icon/resources/svg/succesful.svg";
constexpr const char* kChatIconRowMore = ":/icon/resources/svg/ic_them.svg";
constexpr const char* kChatIconLock = ":/icon/resources/svg/lock-bold.svg";
constexpr const char* kChatIconClose = ":/icon/resources/svg/ic_close.svg";

}  // namespace kestro_native
