// The meeting window's grid: the participants' main pictures in rows and columns, one page at a
// time, each sized to a 1.8 : 1 picture; after each rebuild it asks the meeting logic for a video
// quality per participant.
#pragma once

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSharedPointer>
#include <QWidget>

#include <list>
#include <map>
#include <memory>

#include "kestro_process/source/kestro_common/data/ycommondata.h"
#include "kestro_process/source/kestro_process/yuieventcallback.h"
#include "kestro_process/source/ui/main/participantui.h"

namespace kestro_native {

class YCircleButton;

using ParticipantMap = std::map<int, ParticipantUI::Ptr>;
using ParticipantOrder = std::list<ParticipantUI::Ptr>;

struct GridLimits {
  int gridMaxUser = 25;
  int gridMaxUserHigh = 1;
  int gridMaxUserMedium = 4;
  int maxColumns = 5;
};

class GridParticipantsView : public QWidget {
  Q_OBJECT
 public:
  GridParticipantsView(YUiEventCallback* events, QWidget* window);

  // The columns and rows for n tiles in W x H (after margins); true when either changed.
  static bool computeGrid(int n, int W, int H, int minTileWidth, const GridLimits& limits, int* columns, int* rows);
  static int minTileWidthFor(int screenHeight);

  void setLayoutConfig(const GridLimits& limits) { limits_ = limits; }
  void updateMinTileWidth();
  // Test seam: a tile width that makes a small test window wrap.
  void setMinTileWidth(int width) { minTileWidth_ = width; }
  void updateGridView(const ParticipantMap& map, const ParticipantOrder& order, int mainId, int sharerId, bool force,
                      int begin);
  void setHighlightedUser(const ParticipantMap& map, int id);

  // Test seam: the grid's shape, its first tile and its parts (read by the grid's tests).
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int beginIndex() const { return beginIndex_; }
  QLabel* countLabel() const { return countLabel_; }
  YCircleButton* nextButton() const { return next_; }
  YCircleButton* prevButton() const { return prev_; }

 signals:
  void signalBeginIndexChanged(int beginIndex);

 public slots:
  void btnNextPageClick();
  void btnPrevPageClick();
  void updateLanguage();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void requestVideoQuality(const ParticipantMap& map, int sharerId);
  int pageSize() const;

  YUiEventCallback* events_;
  QGridLayout* outer_ = nullptr;
  QGridLayout* inner_ = nullptr;
  QSharedPointer<QHBoxLayout> rowLayout_;
  YCircleButton* next_ = nullptr;
  YCircleButton* prev_ = nullptr;
  QLabel* countLabel_ = nullptr;
  int columns_ = 0;
  int rows_ = 0;
  int marginH_ = 10;
  int marginV_ = 10;
  int minTileWidth_ = 277;
  int beginIndex_ = 0;
  GridLimits limits_;
  int highlightedId_ = 2;
  int count_ = 0;
};

}  // namespace kestro_native
