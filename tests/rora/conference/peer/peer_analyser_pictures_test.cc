// The call summary's spectrum pictures while the analysers run.
#include <filesystem>

#include "tests/rora/conference/peer/peer_call_fixture.h"

namespace peer_test {
namespace {

namespace fs = std::filesystem;
using testing_support::waitUntil;

// Relative picture paths land in the working directory: the test runs in a directory of its own.
class PeerSpectrumTest : public PeerCallTest {
 protected:
  void SetUp() override {
    PeerCallTest::SetUp();
    before_ = fs::current_path();
    dir_ = fs::path(tmp_.file("spectrum"));
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    PeerCallTest::TearDown();
    fs::current_path(before_);
  }
  fs::path before_, dir_;
};

// The summary lists the pictures written so far, and the analyser goes on writing the next.
TEST_F(PeerSpectrumTest, SummaryListsThePicturesWrittenWhileTheAnalysersRun) {
  callerSpectrumPaths_ = {"play0.jpg", "play1.jpg", "play2.jpg"};
  ASSERT_TRUE(connect(false, engineConfig(",\"sazPlayoutOn\":true,\"sazImgWidthMax\":20,\"sazPlayoutMax\":3")));
  Json::Value list;
  ASSERT_TRUE(waitUntil(
      [&] {
        list = parseJson(caller_->peer.getCallSummary(0, 0, "{}"))["spectrum"];
        return list.isArray() && list.size() >= 1;
      },
      20000));
  const Json::Value first = list[0];
  EXPECT_EQ(first["filename"].asString(), "play0.jpg");
  EXPECT_EQ(first["type"].asInt(), 1);
  EXPECT_GT(first["sampleRate"].asInt(), 0);
  EXPECT_GT(first["endTimne"].asInt64(), first["startTime"].asInt64());
  // Still analysing: a later picture joins the list behind the first.
  ASSERT_TRUE(waitUntil(
      [&] {
        list = parseJson(caller_->peer.getCallSummary(0, 0, "{}"))["spectrum"];
        return list.isArray() && list.size() >= 2;
      },
      20000));
  EXPECT_EQ(list[0]["filename"].asString(), "play0.jpg");
  EXPECT_EQ(list[1]["filename"].asString(), "play1.jpg");
  EXPECT_EQ(list[1]["startTime"].asInt64(), first["endTimne"].asInt64());
  EXPECT_TRUE(fs::exists(dir_ / "play1.jpg"));
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
}

}  // namespace
}  // namespace peer_test
