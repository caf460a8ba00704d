// KestroMeet exports its three device-setting widgets: their constructors, destructors, tables,
// meta-objects and operations are in the executable's dynamic symbol table, as `nm` reads it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/child_process/dynamic_symbols.h"

namespace {

// Asks nm for the dynamic symbols of the built KestroMeet program and looks demangled C++ names up
// in the resulting set. Names are compared as exact text, so a changed parameter type, a lost
// const or other spacing makes a lookup miss. Constructors are spelled out in full, the members
// shared by the three widgets are generated from the class name, and operations of a single widget
// come last.
std::set<std::string> dynamicSymbols(const std::string& program) {
  return testing_support::dynamicSymbols(NM_PROGRAM, program);
}

TEST(KestroMeetExportsTest, TheThreeDeviceWidgetsAreExported) {
  const std::set<std::string> symbols = dynamicSymbols(KESTROMEET_PATH);
  // With no symbols at all every lookup below would fail, so the test stops here with one clear
  // failure.
  ASSERT_FALSE(symbols.empty());
  const std::string device = "std::shared_ptr<kestro_native::YCallDevice>";
  const std::string constructors[] = {
      "kestro_native::YCameraSetting::YCameraSetting(kestro_native::RenderWidgetCallback*, "
      "std::shared_ptr<kestro_native::RenderWidgetWrapper>, bool, int, QWidget*, " + device + ")",
      "kestro_native::YMicroSetting::YMicroSetting(QWidget*, " + device + ")",
      "kestro_native::YSpeakerSetting::YSpeakerSetting(QWidget*, " + device + ")",
  };
  // EXPECT rather than ASSERT, so one run names all the missing symbols.
  for (const auto& symbol : constructors) EXPECT_TRUE(symbols.count(symbol)) << symbol;
  for (const std::string cls : {"YCameraSetting", "YMicroSetting", "YSpeakerSetting"}) {
    // For YMicroSetting the destructor entry below becomes
    // "kestro_native::YMicroSetting::~YMicroSetting()".
    const std::string q = "kestro_native::" + cls;
    const std::string expected[] = {
        "vtable for " + q,
        q + "::staticMetaObject",
        q + "::~" + cls + "()",
        q + "::metaObject() const",
        q + "::qt_metacast(char const*)",
        q + "::qt_metacall(QMetaObject::Call, int, void**)",
        q + "::countDevice()",
        q + "::checkMissingState()",
        q + "::updateLanguage()",
        q + "::_changeSetting()",
        q + "::_updateDeviceInfo()",
    };
    for (const auto& symbol : expected) EXPECT_TRUE(symbols.count(symbol)) << symbol;
  }
  for (const char* symbol : {"kestro_native::YCameraSetting::renderFrame(webrtc::VideoFrame const&)",
                             "kestro_native::YCameraSetting::setShowDefaultImage(bool)",
                             "kestro_native::YMicroSetting::updateRecordDevicePower()",
                             "kestro_native::YMicroSetting::updateRecordDeviceVolume(int)",
                             "kestro_native::YSpeakerSetting::updatePlayoutDeviceVolume()",
                             "kestro_native::YSpeakerSetting::updatePlayoutDeviceVolume(int)",
                             "kestro_native::YSpeakerSetting::testSpeakerAudioClick()"})
    EXPECT_TRUE(symbols.count(symbol)) << symbol;
}

}  // namespace
