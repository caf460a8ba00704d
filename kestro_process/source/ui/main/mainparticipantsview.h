// The speaker mode's two views: the main picture of one participant and the thumbnail strip with
// this user's own thumbnail on top and a scrolling row per other participant. Both only place the
// window's tiles; after every change they ask for a video quality per participant.
#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QList>
#include <QVBoxLayout>
#include <QWidget>

#include "kestro_process/source/kestro_process/yuieventcallback.h"
#include "kestro_process/source/ui/main/gridparticipantsview.h"
#include "kestro_process/source/ui/main/speakerlist.h"

namespace kestro_native {

class MainParticipantsView : public QWidget {
 public:
  MainParticipantsView(YUiEventCallback* events, QWidget* window);

  void setMainUser(const ParticipantMap& map, int id, bool force, bool apply);
  void requestVideoQuality(const ParticipantMap& map);
  // Test seam: who is in the main picture (read by the speaker view's tests).
  int mainId() const { return mainId_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  YUiEventCallback* events_;
  QGridLayout* layout_;
  QWidget* window_;
  int widthReserve_ = 20;
  int mainId_ = 0;
};

class ParticipantsBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStripWidth = 212;

  explicit ParticipantsBar(QWidget* window);
  ~ParticipantsBar() override;

  void resetScroll();
  // Test seam: the strip's parts (read by the speaker view's and window tests).
  QLabel* countLabel() const { return countLabel_; }
  QWidget* localSlot() const { return localSlot_; }
  SpeakerList* speakerList() const { return speakerList_; }

 signals:
  void signalBeginIndexChanged();

 public slots:
  void updateBarUi(const ParticipantMap& mapPartner, int currentSpeakerId, bool forceUpdate, int uidHost);
  void updateBarUi(const ParticipantMap& mapPartner, int currentSpeakerId, int cloneShareWindowsId, bool forceUpdate,
                   int uidHost);
  void updateLanguage();
  void resetLocalView() { localPlaced_ = false; }
  void onStopScroll() { emit signalBeginIndexChanged(); }
  void reset();
  QList<int> getListSpeakerCur() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QVBoxLayout* layout_ = nullptr;
  QWidget* listHolder_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QWidget* localSlot_ = nullptr;
  int count_ = 0;
  bool localPlaced_ = false;
  SpeakerList* speakerList_ = nullptr;
  YListBoxStandardItemModel<SpeakerDataItem>* model_ = nullptr;
  std::vector<std::unique_ptr<SpeakerDataItem>> items_;  // the items of the current model
};

}  // namespace kestro_native
