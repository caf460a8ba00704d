// The side panel at the right of the meeting window: the chat-and-transcript part (tabs "Chat"
// and "Transcript", or a plain "Chat" title without the transcript feature) above the meeting
// note. It keeps the room's note and transcript in step with the meeting through the meeting value
// store; answers and signals that arrive on the link's thread are copied and handled on the GUI
// thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>

#include <QFrame>
#include <QPointer>
#include <QString>

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_common/data/signaldata.h"
#include "kestro_process/source/ui/control/transcript/ytranscriptlist.h"

class QLabel;
class QVBoxLayout;
class YPushButton;

namespace kestro_native {

class KitTimer;
class YParagraph;
class YSvgButton;
class YTabHeader;
class YToastManager;

namespace YTranscriptPanel_NS {
enum ViewMode { Closed = 0, Note = 1, Transcript = 2, Both = 3 };
}

class YTranscriptPanel : public QFrame, public ARequestListener, public ASignalListener {
  Q_OBJECT

 public:
  enum class DisplayState { loading, error, intro, list };
  static constexpr int kSaveDebounceMs = 5000;
  static constexpr int kPeriodicSaveMs = 10000;
  static constexpr int kActionFallbackMs = 15000;

  explicit YTranscriptPanel(QWidget* parent = nullptr, KitTimer* timer = nullptr);
  ~YTranscriptPanel() override;

  void setViewMode(YTranscriptPanel_NS::ViewMode mode);
  YTranscriptPanel_NS::ViewMode viewMode() const { return mode_; }
  void addViewMode(int bits);
  YTranscriptPanel_NS::ViewMode toggleViewMode(int bits);
  bool closePanel();
  void toggleChatPart();
  void toggleNotePart();
  void setMeetingInfo(std::shared_ptr<YRoomInfo> room, bool isHost);
  void clearNote();
  void reset();
  // The chat panel of the upper part; `showPanel` loads and shows it when the chat tab is chosen.
  void setChatPanel(QWidget* panel, std::function<void()> showPanel);
  QWidget* chatPanel() const { return chatPanel_; }
  static int visibleWidth(QWidget* widget);
  void setToastManager(YToastManager* toasts) { toasts_ = toasts; }  // Set by tests: their own toast queue.

  // Transcript data.
  void setTranscriptOn(bool on);
  void addTranscript(std::shared_ptr<YTranscriptMsgData> line);
  void notifyEvent4();
  void notifyEvent6();

  void onRequestSuccess(RequestBase* request) override;
  void onRequestError(RequestBase* request) override;
  void onSignal(ParserBase* result, int command) override;

  // Read access for tests.
  DisplayState displayState() const { return display_; }
  YTranscriptList* transcriptList() const { return list_; }  // Read by tests.
  YTranscriptModel* transcriptModel() const { return model_; }  // Read by tests.
  YParagraph* noteEditor() const { return editor_; }  // Read by tests.
  QFrame* noteContainer() const { return noteContainer_; }  // Read by tests.
  YPushButton* retryButton() const { return retry_; }  // Read by tests.
  int transcriptTabId() const { return transcriptTab_; }  // Read by tests.
  int retryCount(int command) const;

 signals:
  void saveNote(QString note);
  void onClose();
  void onRetry();
  void onShow();
  void viewModeChanged(YTranscriptPanel_NS::ViewMode mode);

 public slots:
  void onAddNote(QString text);
  void checkLoadMore(int minRow, int maxRow);
  void handleSwitchTab(int id);
  void onActionClickedCloseNote();
  void onActionClickedCloseChatAndTrans();
  void onActionShowStatusSaveChat(bool isSuccess, QString path);
  void retryLast();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Answer {
    int command = 0;
    int errorCode = 0;
    std::shared_ptr<ParserBase> record;
  };

  void buildUi();
  YSvgButton* makeCloseButton(QWidget* parent);
  void placeCloseButtons();
  void applyParts(int mode);
  void setIntroText();
  void onChangeLanguage();
  bool featureOn() const;

  // Note.
  void onNoteTextChanged();
  void saveNoteNow();
  void saveNoteIfChanged();
  void startSaveTimer();
  void stopSaveTimer();
  void restoreNote(const QString& text);
  void requestNote();

  // Transcript data, GUI thread.
  void handleDone(const Answer& answer);
  void handleFailed(const Answer& answer);
  void handleSignal(const Answer& answer);
  bool retry(int command);
  void requestActionId();
  void requestPage(std::string scrollId);
  void storeLines(const ParserTranscript& record);
  void rebuildRows();
  void addRow(std::unique_ptr<YTranscriptItemData> item);
  void clearRows();
  void updateDisplayState();
  void showState(DisplayState state);
  void notify(int event, const std::string& text = std::string(), int value = 0);
  void post(Answer answer, void (YTranscriptPanel::*handler)(const Answer&));

  KitTimer* timer_;
  YToastManager* toasts_ = nullptr;
  QVBoxLayout* mainLayout_ = nullptr;
  YTranscriptList* list_ = nullptr;
  YTranscriptModel* model_ = nullptr;
  std::vector<std::unique_ptr<YTranscriptItemData>> rows_;  // the model's items
  int transcriptTab_ = -1;
  QFrame* transcriptContainer_ = nullptr;
  YSvgButton* tabClose_ = nullptr;
  QFrame* errorFrame_ = nullptr;
  QFrame* introFrame_ = nullptr;
  QFrame* loadingFrame_ = nullptr;
  QLabel* introLabel_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  YPushButton* retry_ = nullptr;
  QFrame* noteContainer_ = nullptr;
  YParagraph* editor_ = nullptr;
  QLabel* noteTitle_ = nullptr;
  YSvgButton* noteClose_ = nullptr;
  bool saveTimerRunning_ = false;
  unsigned saveGeneration_ = 0;
  QString currentNote_;
  QString savedNote_;
  YTranscriptPanel_NS::ViewMode mode_ = YTranscriptPanel_NS::Closed;
  int64_t lastSaveTime_ = -1;  // unset
  std::shared_ptr<YRoomInfo> room_;
  std::map<int, int> retryCounts_;
  bool transcriptOn_ = false;
  bool isHost_ = false;
  int lastCommand_ = 0;
  int lastTopRow_ = 0;
  std::tm lastLineDate_{};
  int lastLineDay_ = 0;
  QFrame* chatTranscript_ = nullptr;
  QLabel* title_ = nullptr;
  YSvgButton* titleClose_ = nullptr;
  YTabHeader* tabs_ = nullptr;
  QPointer<QWidget> chatPanel_;
  QWidget* chatSlot_ = nullptr;
  std::function<void()> showChatPanel_;
  int chatTab_ = -1;
  int currentTab_ = -1;
  bool noteNotFetched_ = true;
  DisplayState display_ = DisplayState::loading;
};

}  // namespace kestro_native

Q_DECLARE_METATYPE(kestro_native::YTranscriptPanel_NS::ViewMode)
