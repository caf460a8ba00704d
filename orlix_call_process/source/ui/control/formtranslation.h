// The forms' own texts (window titles, default labels and buttons) are written in Vietnamese and
// translated through the call windows' English translation file.
#pragma once

#include <functional>

namespace rora_call {

// The compiled English translations of the forms.
constexpr const char* kFormTranslationFile = ":/translator/orlixcallwindows_en.qm";

// Runs `retranslate`, which sets a form's texts through QCoreApplication::translate, in the current
// language: English with the translations installed for the call, Vietnamese without them; any other
// language leaves the form's texts as they are.
void retranslateForm(const std::function<void()>& retranslate);

}  // namespace rora_call
