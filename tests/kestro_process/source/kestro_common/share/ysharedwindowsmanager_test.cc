/*
 * Drives a YSharedWindowsManager through its public calls and checks the results by reading back
 * state or by what the registered callbacks recorded. Window and screen maps go in through
 * updateWindowList and updateScreenList, a selection goes in through selectSource, and
 * stopCurrentShare joins the two by looking the selected id up in those maps. Most callbacks
 * append to local variables captured by reference, so those locals must still exist whenever the
 * manager runs a callback. The last test updates the manager from four threads while the test
 * thread reads and selects.
 */
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kestro_process/source/kestro_common/data/clientmsginfo.h"

namespace kestro_native {
namespace {

using rora::DesktopFrameNSP::WindowInfo;

// The id given here becomes the map key in mapOf, and isScreen is stored as the number 1 or 0
// instead of a bool.
std::shared_ptr<WindowInfo> source(int id, bool screen, const std::string& title) {
  auto info = std::make_shared<WindowInfo>();
  info->id = id;
  info->isScreen = screen ? 1 : 0;
  info->title = title;
  return info;
}

// Keys come from the records themselves, so two records with one id leave the later one. A null
// record would be dereferenced here, which is why tests that need a null entry write it into the
// finished map.
YSharedWindowsManager::WindowMapPtr mapOf(std::initializer_list<std::shared_ptr<WindowInfo>> infos) {
  auto map = std::make_shared<YSharedWindowsManager::WindowMap>();
  for (const auto& info : infos) (*map)[info->id] = info;
  return map;
}

// Dereferences each entry, so the list passed in must hold no null pointers; the manager has to
// drop them first.
std::vector<int> ids(const YSharedWindowsManager::WindowList& list) {
  std::vector<int> out;
  for (const auto& info : list) out.push_back(info->id);
  return out;
}

TEST(SharedWindowsManagerTest, WindowListSkipsNullEntriesInIdOrderAndRunsRefreshCallbacks) {
  YSharedWindowsManager m;
  std::vector<int> order;
  // Key 2 is registered before key 1 so that the expected run order 1, 2 can come from the keys
  // and not from the order of registration.
  m.setRefreshCallback([&] { order.push_back(2); }, 2);
  m.setRefreshCallback([&] { order.push_back(1); }, 1);
  m.setRefreshCallback([&] { order.push_back(99); }, 1);  // key taken: the first stays

  // Given as 30 then 10 with a null at 20, the list must come back as 10, 30.
  auto map = mapOf({source(30, false, "c"), source(10, false, "a")});
  (*map)[20] = nullptr;
  m.updateWindowList(map);
  EXPECT_EQ(ids(m.windowList()), (std::vector<int>{10, 30}));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));

  auto empty = std::make_shared<YSharedWindowsManager::WindowMap>();
  (*empty)[5] = nullptr;
  // A map holding just a null entry still counts as an update: the list becomes empty and both
  // callbacks run again, taking order from two entries to four.
  m.updateWindowList(empty);
  EXPECT_TRUE(m.windowList().empty());
  EXPECT_EQ(order.size(), 4u);

  // Removing key 1 frees it, so the next registration under 1 is accepted this time. It still runs
  // ahead of key 2, which makes the last two entries 11 and 2.
  m.removeCallbacks(1);
  m.setRefreshCallback([&] { order.push_back(11); }, 1);
  m.updateWindowList(empty);
  EXPECT_EQ(order.back(), 2);
  EXPECT_EQ(order[order.size() - 2], 11);
}

TEST(SharedWindowsManagerTest, ScreenListAloneRunsNoCallbackAndWindowMapWinsLookups) {
  YSharedWindowsManager m;
  int refreshes = 0;
  m.setRefreshCallback([&] { ++refreshes; }, m.nextKey());
  m.updateScreenList(mapOf({source(7, true, "screen")}));
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(ids(m.screenList()), (std::vector<int>{7}));
  // Id 7 now exists in both maps with different titles, so the lookup below shows which map is
  // asked first.
  m.updateWindowList(mapOf({source(7, false, "window")}));
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(m.windowInfo(7)->title, "window");
  EXPECT_EQ(m.windowInfo(8), nullptr);
}

TEST(SharedWindowsManagerTest, SelectionHighlightsOnlyTheGivenKeyAndReportsTheSource) {
  YSharedWindowsManager m;
  std::map<int, bool> shown;
  // Starts at a value that neither selection below reports, so a callback that did not run would
  // be noticed.
  int reported = -2;
  m.setSelectCallback([&](bool on) { shown[1] = on; }, 1);
  m.setSelectCallback([&](bool on) { shown[2] = on; }, 2);
  m.setIdCallback([&](bool on) { shown[3] = on; }, 3, 0);
  m.setSelectionChangedCallback([&](int id) { reported = id; });

  // Source 42 is in neither map, yet it is accepted, reported and kept as current. The second
  // argument names the callback key to highlight; keys 1 and 3 are told false, not left uncalled.
  m.selectSource(42, 2);
  EXPECT_EQ(shown, (std::map<int, bool>{{1, false}, {2, true}, {3, false}}));
  EXPECT_EQ(reported, 42);
  EXPECT_EQ(m.currentSourceId(), 42);

  // No callback has key -1, so each one is told false, and the cleared selection is reported as
  // -1.
  m.selectSource(-1, -1);
  EXPECT_EQ(shown, (std::map<int, bool>{{1, false}, {2, false}, {3, false}}));
  EXPECT_EQ(reported, -1);
}

TEST(SharedWindowsManagerTest, StopCurrentShareStopsWindowByTitleElseScreenById) {
  YSharedWindowsManager m;
  std::vector<std::string> calls;
  // Each call becomes one line of text with the bool printed as 0 or 1, so "window 0 Editor 77" is
  // a stop of the window titled Editor on stream 77.
  m.setShareScreenCallback([&](bool start, int id, int stream) {
    calls.push_back("screen " + std::to_string(start) + " " + std::to_string(id) + " " + std::to_string(stream));
  });
  m.setShareWindowCallback([&](bool start, std::string title, int stream) {
    calls.push_back("window " + std::to_string(start) + " " + title + " " + std::to_string(stream));
  });
  m.setShareStreamId(77);
  m.updateWindowList(mapOf({source(5, false, "Editor")}));
  m.updateScreenList(mapOf({source(1, true, "Screen 1")}));

  m.stopCurrentShare();  // nothing selected
  // Id 5 is found in the window map, so the stop goes out by title; id 1 below is found among the
  // screens and goes out by id.
  m.selectSource(5, -1);
  m.stopCurrentShare();
  m.selectSource(1, -1);
  m.stopCurrentShare();
  // An id found in neither map falls through to the screen callback with the id unchanged, just as
  // the unselected -1 does above.
  m.selectSource(9, -1);  // gone from both maps
  m.stopCurrentShare();
  EXPECT_EQ(calls, (std::vector<std::string>{"screen 0 -1 77", "window 0 Editor 77", "screen 0 1 77",
                                             "screen 0 9 77"}));
}

TEST(SharedWindowsManagerTest, TokenStopsAtTheNextParameterOrFragment) {
  // Each link pairs with the token expected from it. In the last one the value starts after the
  // first "token=" and ends at the next "&", giving t1 and not t2.
  struct Case {
    const char* link;
    const char* token;
  } cases[] = {
      {"https://m.example/j/1?token=abc", "abc"},
      {"https://m.example/j/1?token=", ""},
      {"https://m.example/j/1", ""},
      {"https://m.example/j/1?token=abc&lang=vi", "abc"},
      {"https://m.example/j/1?token=abc#top", "abc"},
      {"https://m.example/j/1?x=1&token=t1&token=t2", "t1"},
  };
  YSharedWindowsManager m;
  EXPECT_EQ(m.tokenFromUrl(), "");
  EXPECT_EQ(m.roomId(), "");
  // One manager serves all the links, so the empty result expected for the second link also shows
  // that "abc" from the first room is not kept.
  for (const auto& c : cases) {
    auto room = std::make_shared<YRoomInfo>();
    room->id = "room-1";
    room->shareLink = c.link;
    m.setRoomInfo(room);
    EXPECT_EQ(m.tokenFromUrl(), c.token) << c.link;
    EXPECT_EQ(m.roomId(), "room-1");
  }
}

TEST(SharedWindowsManagerTest, ResetClearsTheShareButKeepsListsAndCallbacks) {
  YSharedWindowsManager m;
  int opened = 0;
  // Both callbacks use key 0 and differ in type. If the one with type 3 were ever run, opened
  // would jump by 100 instead of ending at 1.
  m.setCallback([&] { ++opened; }, 0, YSharedWindowsManager::kPickerOpened);
  m.setCallback([&] { opened += 100; }, 0, 3);  // no such type
  m.updateWindowList(mapOf({source(5, false, "Editor")}));
  m.setRoomInfo(std::make_shared<YRoomInfo>());
  m.selectSource(5, -1);
  m.setShareStreamId(9);
  m.setShareConfig("{\"session\":{}}");
  m.setSharing(true);

  m.resetShareState();
  EXPECT_EQ(m.currentSourceId(), -1);
  EXPECT_EQ(m.shareStreamId(), 0);
  EXPECT_EQ(m.shareConfig(), "");
  EXPECT_FALSE(m.isSharing());
  EXPECT_EQ(ids(m.windowList()), (std::vector<int>{5}));
  m.notifyPickerOpened();
  EXPECT_EQ(opened, 1);
}

TEST(SharedWindowsManagerTest, RequestCallbacksRunInOrderWithTheirArguments) {
  YSharedWindowsManager m;
  std::vector<std::string> calls;
  m.invokeListCallbacks(nullptr, 1, "r", "t");  // no list: nothing
  // Naming the function type around the lambda says which kind of callback is being added, request
  // or status.
  m.addListCallback(YSharedWindowsManager::ShareRequestFn(
      [&](ARequestListener*, const std::string& room, const std::string& token) { calls.push_back("a " + room + token); }));
  m.addListCallback(YSharedWindowsManager::ShareRequestFn(
      [&](ARequestListener*, const std::string& room, const std::string&) { calls.push_back("b " + room); }));
  m.addListCallback(YSharedWindowsManager::ShareStatusFn(
      [&](ARequestListener*, int peer, const std::string& room, int status) {
        calls.push_back("s " + std::to_string(peer) + room + std::to_string(status));
      }));
  m.invokeListCallbacks(nullptr, YSharedWindowsManager::kShareRequest, "r1", "tk");
  // The pieces are joined without separators: peer 12, room r1 and status 1 give "s 12r11".
  m.invokeListCallbacks(nullptr, YSharedWindowsManager::kShareStatus, 12, "r1", 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"a r1tk", "b r1", "s 12r11"}));
}

// Window lists come on engine threads while the GUI thread reads and selects; a callback may
// call back into the manager without deadlocking.
TEST(SharedWindowsManagerTest, ListsFromThreadsAndReentrantCallbacks) {
  YSharedWindowsManager m;
  // Atomic because the callback runs during updates made on four threads at once.
  std::atomic<int> refreshes{0};
  // The callback reads the list from inside an update. Were the manager to hold a non-recursive
  // lock while running callbacks, this call would block on it.
  m.setRefreshCallback(
      [&] {
        (void)m.windowList();
        ++refreshes;
      },
      m.nextKey());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) m.updateWindowList(mapOf({source(t * 1000 + i, false, "w")}));
    });
  }
  for (int i = 0; i < 200; ++i) {
    m.selectSource(i, -1);
    // Each update replaces the list with a single window, so a reader sees no entry before the
    // first update and one afterwards, never a mix of two updates.
    EXPECT_LE(m.windowList().size(), 1u);
  }
  for (auto& th : threads) th.join();
  // Four threads with 200 updates each give 800, so no refresh may be merged or lost. The threads
  // are joined first, or the count could still be growing.
  EXPECT_EQ(refreshes.load(), 800);
}

}  // namespace
}  // namespace kestro_native
