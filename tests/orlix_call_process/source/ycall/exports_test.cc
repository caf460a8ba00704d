// The meeting process links the device-setting widgets from the call executable: every class marked
// YDEVICE_SETTING_EXPORT must be in the executable's dynamic symbol table, as `nm` reads it.
// (Qt keeps qt_static_metacall hidden in every class; the meta-object reaches it internally.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/child_process/dynamic_symbols.h"

namespace {

// Class names marked for export in the widget kit's headers.
std::set<std::string> exportedClasses() {
  // The names come from the header text itself, so a newly marked class is checked without a
  // change to this test.
  std::set<std::string> names;
  // The single capture group is the class name: "class YDEVICE_SETTING_EXPORT YMicroSetting"
  // yields "YMicroSetting". Any white space, line breaks included, may separate the words.
  const std::regex marked(R"(class\s+YDEVICE_SETTING_EXPORT\s+(\w+))");
  // The iterator does not descend into subdirectories, so only headers directly in
  // CONTROL_SOURCE_DIR count.
  for (const auto& entry : std::filesystem::directory_iterator(CONTROL_SOURCE_DIR)) {
    if (entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    // The text needs a named string that outlives the loop, because the regex iterators point into
    // it.
    const std::string source = text.str();
    for (std::sregex_iterator it(source.begin(), source.end(), marked), end; it != end; ++it) {
      // The caller puts "rora_call::" before every name found, so a header with a marked class has
      // to mention that namespace. The check only looks for the text somewhere in the header.
      EXPECT_NE(source.find("namespace rora_call"), std::string::npos) << entry.path();
      names.insert((*it)[1]);
    }
  }
  return names;
}

std::set<std::string> dynamicSymbols(const std::string& program) {
  return testing_support::dynamicSymbols(NM_PROGRAM, program);
}

TEST(CallExecutableExportsTest, DeviceSettingWidgetsAreInTheDynamicSymbolTable) {
  const std::set<std::string> classes = exportedClasses();
  // Guards the loop below: if the scan found no class, that loop would run zero times and the test
  // would pass without checking anything.
  for (const char* widget : {"YSettingObject", "YMicroSetting", "YSpeakerSetting", "YCameraSetting"}) {
    EXPECT_EQ(classes.count(widget), 1u) << widget << " is not marked for export";
  }
  const std::set<std::string> symbols = dynamicSymbols(ORLIXCALL_PATH);
  ASSERT_FALSE(symbols.empty());
  // Strings that share a prefix sort next to each other, and lower_bound gives the first one not
  // less than the prefix. If that one does not start with the prefix, none does, so a single
  // comparison is enough.
  auto hasPrefix = [&](const std::string& prefix) {
    auto it = symbols.lower_bound(prefix);
    return it != symbols.end() && it->compare(0, prefix.size(), prefix) == 0;
  };
  for (const std::string& name : classes) {
    // Adds the class name to every failure in this round, since the EXPECT_EQ lines print only
    // counts.
    SCOPED_TRACE(name);
    const std::string qualified = "rora_call::" + name;
    EXPECT_EQ(symbols.count("vtable for " + qualified), 1u);
    EXPECT_EQ(symbols.count(qualified + "::staticMetaObject"), 1u);
    // Any parameter list is accepted, because marked classes have different constructors. The
    // opening parenthesis ends the name, so a longer member name cannot match.
    EXPECT_TRUE(hasPrefix(qualified + "::" + name + "(")) << "no constructor";
  }
}

// Here whole signatures are compared, so a changed parameter type fails even though the prefix
// check above would still pass.
TEST(CallExecutableExportsTest, TheThreeWidgetsOperationsAreInTheDynamicSymbolTable) {
  const std::set<std::string> symbols = dynamicSymbols(ORLIXCALL_PATH);
  ASSERT_FALSE(symbols.empty());
  const std::string device = "std::shared_ptr<rora_call::YCallDevice>";
  const std::string constructors[] = {
      "rora_call::YCameraSetting::YCameraSetting(rora_call::RenderWidgetCallback*, "
      "std::shared_ptr<rora_call::RenderWidgetWrapper>, bool, int, QWidget*, " + device + ")",
      "rora_call::YMicroSetting::YMicroSetting(QWidget*, " + device + ")",
      "rora_call::YSpeakerSetting::YSpeakerSetting(QWidget*, " + device + ")",
  };
  for (const auto& symbol : constructors) EXPECT_TRUE(symbols.count(symbol)) << symbol;
  for (const std::string cls : {"YCameraSetting", "YMicroSetting", "YSpeakerSetting"}) {
    const std::string q = "rora_call::" + cls;
    // The virtual table and staticMetaObject are left out because the previous test checks them
    // for every marked class, and it requires these three to be marked.
    const std::string expected[] = {
        q + "::~" + cls + "()",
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
