// The missing-device notices of a call window: the popup that explains one missing device at a
// time (the smallest text id of its entries) and the banner strip across the top of a window.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QFrame>

#include <map>
#include <set>

class QLabel;

namespace rora_call {

class YUiEventCallback;

class YMissingDevicePopup : public QDialog {
  Q_OBJECT
 public:
  YMissingDevicePopup(YUiEventCallback* callback, QWidget* parent);

  // `flagged` chooses the counter: true for the microphone and speaker entries.
  void addMissing(int textId, bool flagged);
  void removeMissing(int textId, bool flagged);
  void setReportActionLogs() { logActions_ = true; }
  bool hasFlaggedEntries() const { return flaggedCount_ > 0; }
  bool hasUnflaggedEntries() const { return unflaggedCount_ > 0; }
  const std::set<int>& entries() const { return entries_; }
  QString shownText() const;

 public slots:
  void updateLanguage();

 signals:
  void btnCallLaterClicked();

 private:
  int flaggedCount_ = 0;
  int unflaggedCount_ = 0;
  std::set<int> entries_;
  std::map<int, bool> flags_;  // the counter each entry was added to
  YUiEventCallback* callback_;
  bool logActions_ = false;
  QLabel* text_ = nullptr;
};

class YBanner : public QFrame {
  Q_OBJECT
 public:
  YBanner(YUiEventCallback* callback, QWidget* parent, int kind = 0);
  void setInCall() { inCall_ = true; }
  bool inCall() const { return inCall_; }
  // Each message id is kept once; `priority` 1 messages are shown before the others.
  void addMessage(int textId, int priority);
  void removeMessage(int textId, int priority);
  bool hasMessages() const { return !priority_.empty() || !others_.empty(); }
  // The message on show, or -1.
  int shownMessage() const;
  std::set<int> messages() const;

 public slots:
  void updateLanguage() {}

 signals:
  void closeBanner();

 private:
  void refresh();

  YUiEventCallback* callback_;
  int kind_;
  bool inCall_ = false;
  std::set<int> priority_;
  std::set<int> others_;
  QLabel* message_ = nullptr;
};

}  // namespace rora_call
