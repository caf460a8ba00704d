// The meeting process links the device-setting widgets from the call executable: every class marked
// YDEVICE_SETTING_EXPORT must be in the executable's dynamic symbol table, as `nm` reads it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/child_process/child_process.h"

namespace {

// Class names marked for export in the widget kit's headers.
std::set<std::string> exportedClasses() {
  std::set<std::string> names;
  const std::regex marked(R"(class\s+YDEVICE_SETTING_EXPORT\s+(\w+))");
  for (const auto& entry : std::filesystem::directory_iterator(CONTROL_SOURCE_DIR)) {
    if (entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator it(source.begin(), source.end(), marked), end; it != end; ++it) {
      EXPECT_NE(source.find("namespace rora_call"), std::string::npos) << entry.path();
      names.insert((*it)[1]);
    }
  }
  return names;
}

// The demangled names of the defined dynamic symbols of `program`.
std::set<std::string> dynamicSymbols(const std::string& program) {
  testing_support::ChildProcess nm;
  testing_support::ChildProcess::Options options;
  options.args = {NM_PROGRAM, "-D", "-C", "--defined-only", "--format=posix", program};
  EXPECT_TRUE(nm.start(options)) << nm.error();
  std::set<std::string> symbols;
  // "name type value [size]": the demangled name holds blanks, the other fields do not.
  const std::regex line_format(R"(^(.*) ([A-Za-z]) ([0-9a-f]+)( [0-9a-f]+)? *$)");
  while (auto line = nm.readLine(60000)) {
    std::smatch fields;
    if (std::regex_match(*line, fields, line_format)) symbols.insert(fields[1]);
  }
  const auto status = nm.wait(60000);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  return symbols;
}

TEST(CallExecutableExportsTest, DeviceSettingWidgetsAreInTheDynamicSymbolTable) {
  const std::set<std::string> classes = exportedClasses();
  for (const char* widget : {"YSettingObject", "YMicroSetting", "YSpeakerSetting"}) {
    EXPECT_EQ(classes.count(widget), 1u) << widget << " is not marked for export";
  }
  const std::set<std::string> symbols = dynamicSymbols(ORLIXCALL_PATH);
  ASSERT_FALSE(symbols.empty());
  auto hasPrefix = [&](const std::string& prefix) {
    auto it = symbols.lower_bound(prefix);
    return it != symbols.end() && it->compare(0, prefix.size(), prefix) == 0;
  };
  for (const std::string& name : classes) {
    SCOPED_TRACE(name);
    const std::string qualified = "rora_call::" + name;
    EXPECT_EQ(symbols.count("vtable for " + qualified), 1u);
    EXPECT_EQ(symbols.count(qualified + "::staticMetaObject"), 1u);
    EXPECT_TRUE(hasPrefix(qualified + "::" + name + "(")) << "no constructor";
  }
}

}  // namespace
