// The meeting process links the device-setting widgets from the call executable: their
// constructors, destructors, virtual tables and meta-object functions are in its dynamic symbols.
// (Qt keeps qt_static_metacall hidden in every class; the meta-object reaches it internally.)
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/child_process/child_process.h"

namespace {

// The flags shape each output line into a lookup key: -D reads the dynamic table, --defined-only
// drops imported names, -C demangles, and just-symbols leaves the name alone on its line. The
// checks are EXPECT because ASSERT cannot be used in a function that returns a value.
std::set<std::string> dynamicSymbols(const std::string& program) {
  testing_support::ChildProcess nm;
  EXPECT_TRUE(nm.start({{"/usr/bin/nm", "-D", "--defined-only", "-C", "--format=just-symbols", program}}))
      << nm.error();
  // Constructor and destructor variants of one class demangle to the same text, so the set keeps a
  // single entry for them.
  std::set<std::string> symbols;
  while (auto line = nm.readLine(30000)) symbols.insert(*line);
  // The exit status is read only after the output has been taken in full. A set filled by an nm
  // that then failed is still returned, with the failure recorded.
  const auto status = nm.wait(30000);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "nm failed";
  return symbols;
}

TEST(DeviceSettingExports, TheThreeWidgetsAreInTheCallExecutable) {
  const std::set<std::string> symbols = dynamicSymbols(ORLIX_CALL_PROGRAM);
  // Stops here when nothing was read, instead of reporting each expected name as absent.
  ASSERT_FALSE(symbols.empty());
  const std::string device = "std::shared_ptr<rora_call::YCallDevice>";
  const std::string constructors[] = {
      "rora_call::YCameraSetting::YCameraSetting(rora_call::RenderWidgetCallback*, "
      "std::shared_ptr<rora_call::RenderWidgetWrapper>, bool, int, QWidget*, " + device + ")",
      "rora_call::YMicroSetting::YMicroSetting(QWidget*, " + device + ")",
      "rora_call::YSpeakerSetting::YSpeakerSetting(QWidget*, " + device + ")",
  };
  for (const auto& symbol : constructors) EXPECT_TRUE(symbols.count(symbol)) << symbol;
  // The loop variable is a std::string, so that "rora_call::" + cls concatenates. For
  // YMicroSetting the first expected entry becomes "rora_call::YMicroSetting::~YMicroSetting()".
  for (const std::string cls : {"YCameraSetting", "YMicroSetting", "YSpeakerSetting"}) {
    const std::string q = "rora_call::" + cls;
    const std::string expected[] = {
        q + "::~" + cls + "()",
        "vtable for " + q,
        q + "::staticMetaObject",
        q + "::metaObject() const",
        q + "::qt_metacast(char const*)",
        q + "::qt_metacall(QMetaObject::Call, int, void**)",
        q + "::initMenuMode()",
        q + "::checkMissingState()",
        q + "::disableFloatMode(QObject*)",
        q + "::updateLanguage()",
        q + "::_changeSetting()",
        q + "::_updateDeviceInfo()",
    };
    for (const auto& symbol : expected) EXPECT_TRUE(symbols.count(symbol)) << symbol;
  }
  for (const char* symbol : {"rora_call::YCameraSetting::renderFrame(int, webrtc::VideoFrame const&)",
                             "rora_call::YCameraSetting::repaintWidget()",
                             "rora_call::YCameraSetting::setShowDefaultImage(bool)"})
    EXPECT_TRUE(symbols.count(symbol)) << symbol;
}

}  // namespace
