// The meeting information popups: the notice shown once after joining, and the meeting's topic,
// host, link, id and password with invite and copy actions. Both delete themselves on closing.
#pragma once

#include <QString>

#include <memory>

#include "kestro_process/source/ui/kit/ymodal.h"

class QLabel;

namespace kestro_native {

struct YRoomInfo;
class YTextLabel;
class YToastManager;

class YInfoJoinMeeting : public YModal {
  Q_OBJECT
 public:
  YInfoJoinMeeting(std::shared_ptr<YRoomInfo> room, bool micOff, bool cameraOff, QWidget* parent);
  QLabel* notice() const { return noticeLabel; }  // Read by tests.
  YTextLabel* topic() const { return topicValue; }  // Read by tests.
  // The text id of the notice for the two flags, 0 for none.
  static int noticeTextId(bool micOff, bool cameraOff);

 public slots:
  void onActionChangeLanguage();

 private:
  QLabel* noticeLabel = nullptr;
  YTextLabel* topicValue = nullptr;
  YTextLabel* hostValue = nullptr;
  YTextLabel* hostCaption = nullptr;
  YTextLabel* topicCaption = nullptr;
  bool micOff;
  bool cameraOff;
  std::shared_ptr<YRoomInfo> room;
};

class YInfoMeetingPopup : public YModal {
  Q_OBJECT
 public:
  YInfoMeetingPopup(QWidget* parent, bool ready);
  void setTopic(const QString& topic);
  void setHost(const QString& host);
  void setMeetingUrl(const QString& url);
  void setMeetingId(const QString& id);
  void setPassword(const QString& password);
  void setInviteDisabled(bool disabled);
  void setToastManager(YToastManager* toasts) { toasts_ = toasts; }  // Set by tests: their own toast queue.

  // The link as shown: at most 32 characters in English, 35 otherwise.
  static QString shortUrl(const QString& url, int language);
  YTextLabel* idLabel() const { return idValue; }  // Read by tests.
  QLabel* copyUrl() const { return copyUrlLabel; }  // Read by tests.

 public slots:
  void onChangeLanguage();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setButtons();
  void toast(int textId);
  YTextLabel* topicValue = nullptr;
  YTextLabel* hostValue = nullptr;
  YTextLabel* urlValue = nullptr;
  YTextLabel* idValue = nullptr;
  YTextLabel* passwordValue = nullptr;
  QLabel* copyUrlLabel = nullptr;
  YTextLabel* topicCaption = nullptr;
  YTextLabel* hostCaption = nullptr;
  YTextLabel* urlCaption = nullptr;
  YTextLabel* idCaption = nullptr;
  YTextLabel* passwordCaption = nullptr;
  QString meetingUrl;
  bool ready;
  YToastManager* toasts_ = nullptr;
};

}  // namespace kestro_native
