// The bottom bar's "more" menu: the host's meeting, invitation and setting entries, or the
// participant's action and setting entries. Clicks go to the window or out through the hub.
#pragma once

#include <QList>
#include <QMap>

#include "kestro_process/source/ui/control/menu/ysettingwidget.h"

class QVBoxLayout;

namespace kestro_native {

class YItemContextMenu;

class YMoreSetting : public YSettingWidget {
  Q_OBJECT
 public:
  YMoreSetting(bool hostMenu, int userMode, QWidget* parent);

  void setUserMode(int mode);
  void setGridView(bool inGridView);
  void setMuteAllDisabled(bool disabled);
  void setInviteDisabled(bool disabled);
  void setMeetingLocked(bool locked);
  void setShareScreenLocked(bool locked);
  void setTranscriptAvailable(bool available);
  void setNoteAvailable(bool available);
  void showMenu();

  // The row or header label of an id, or null.
  QWidget* item(int id) const { return itemWidgets.value(id); }
  YItemContextMenu* row(int id) const;
  bool isHostMenu() const { return hostMenu; }  // Read by tests.

 public slots:
  void updateLanguage();
  void updateTranscriptOption(bool on);
  void updateNoteOption(bool on);
  void onReset();
  void onActionLockMeetingClicked();
  void onActionLockShareScreenClicked();

 private:
  void buildMenu();
  void layoutMenu();
  int addSection(int headerId, const QList<int>& ids);
  void addSeparator();
  void connectRow(int id, YItemContextMenu* row);
  void relabel();
  void showOneOf(int shownId, int hiddenId);
  static bool transcriptSwitchOn();

  const int defaultWidth = 300;
  const int englishWidth = 270;
  QList<int> meetingSettingItems{6, 8, 10, 14, 15, 18, 19};
  QList<int> invitationItems{11, 12};
  QList<int> settingItems{3, 4, 13};
  QList<int> actionItems{18, 19};
  QMap<int, int> textIds;
  QVBoxLayout* mainLayout = nullptr;
  QMap<int, QWidget*> itemWidgets;
  bool hostMenu;
  bool meetingLocked = false;
  bool muteAllDone = false;
  bool shareScreenLocked = false;
  int userMode;
  bool transcriptOn = false;
  bool noteOn = false;
};

}  // namespace kestro_native
