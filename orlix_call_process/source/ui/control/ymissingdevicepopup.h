// The missing-device notices of a call window: the popup that explains one missing device at a
// time (the smallest text id of its entries) and the banner strip across the top of a window.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QFrame>

#include <set>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace rora_call {

class YUiEventCallback;

// Opens the help article about devices that cannot be found (the configured help link).
void openDeviceHelpArticle();

class YMissingDevicePopup : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMicrophone = 150;
  static constexpr int kSpeaker = 151;
  static constexpr int kCamera = 152;

  YMissingDevicePopup(YUiEventCallback* callback, QWidget* parent);
  ~YMissingDevicePopup() override;

  // Action logs through the callback from now on.
  void enableActionLog() { logActions = true; }
  void setReportActionLogs() { enableActionLog(); }
  // `flagged` chooses the counter: true for the microphone and speaker entries. False when the
  // id is already listed.
  bool addMissing(int textId, bool flagged);
  // False when the id is not listed; else `flagged` chooses the counter lowered.
  bool removeMissing(int textId, bool flagged);
  bool hasFlaggedEntries() const { return flaggedCount > 0; }
  bool hasUnflaggedEntries() const { return unflaggedCount > 0; }
  // Centres the popup on its window, refreshes it and shows it; nothing without entries.
  void showCentered();

  // Read by tests: the listed devices, the text shown and the parts of the popup.
  const std::set<int>& entries() const { return entriesList; }
  QString shownText() const;
  QLabel* titleLabel() const { return lblTittle; }
  QLabel* imageLabel() const { return lblImage; }
  QCheckBox* checkBox() const { return chkReceive; }
  QPushButton* leftButton() const { return btnLeft; }
  QPushButton* okButton() const { return btnOk; }
  QPushButton* exitButton() const { return btnExit; }

 public slots:
  void updateLanguage();

 signals:
  void btnCallLaterClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void refreshContent();
  int shownId() const { return entriesList.empty() ? -1 : *entriesList.begin(); }
  void log(int code);
  void onCallLater();
  void onHelp();
  void onCheckBox(int state);

  int flaggedCount = 0;
  int unflaggedCount = 0;
  bool checkBoxInUse = false;
  std::set<int> entriesList;
  YUiEventCallback* callback;
  bool logActions = false;
  QLabel* lblTittle;
  QPushButton* btnExit;
  QLabel* lblImage;
  QLabel* lblContent;
  QCheckBox* chkReceive;
  QPushButton* btnLeft;
  QPushButton* btnOk;
};

class YBanner : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kHeight = 40;

  YBanner(YUiEventCallback* callback, QWidget* parent, bool contentLeft = false);
  ~YBanner() override;

  void enableActionLog() { logActions = true; }
  // `primary` messages are shown before the others. False when the id is already in that set.
  bool addMessage(int textId, bool primary);
  // False when the id is not in that set.
  bool removeMessage(int textId, bool primary);
  // A message shown over every other while it is set.
  void setPinnedMessage(int textId);
  void clearPinnedMessage();
  bool hasMessages() const;
  // The message on show, or -1.
  int shownMessage() const;
  // Read by tests: every message set, pinned or not.
  std::set<int> messages() const;
  // The in-call form. The banner looks and behaves the same before and during a call, so the form
  // changes nothing on show; it is only recorded.
  void setInCall() { inCallForm = true; }
  // Read by tests: whether the window recorded the in-call form.
  bool inCall() const { return inCallForm; }

  // Read by tests: the banner's parts.
  QLabel* message() const { return messageLabel; }
  QLabel* icon() const { return iconLabel; }
  QPushButton* closer() const { return closeButton; }

 public slots:
  void updateLanguage();
  void alignText();

 signals:
  void closeBanner();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void log(int code) const;
  void onClose();
  void onLink(const QString& link);
  void onAction();

  QLabel* messageLabel;
  QLabel* iconLabel;
  QPushButton* actionButton;
  QPushButton* closeButton;
  bool actionLayout = false;
  int actionTextId = 161;
  int pinnedId = -1;
  std::set<int> primaryMessages;
  std::set<int> secondaryMessages;
  int currentId = -1;
  bool inCallForm = false;
  QWidget* contentWidget;
  QHBoxLayout* contentLayout;
  bool contentLeft;
  YUiEventCallback* callback;
  bool logActions = false;
};

}  // namespace rora_call
