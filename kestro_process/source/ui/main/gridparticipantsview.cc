/*
 * Lays the participants' tiles out in pages of a grid. updateGridView() is the central step: it
 * picks columns and rows with computeGrid(), rebuilds the layouts when the shape changed or the
 * caller forces it, and then sizes the pictures. A rebuild sets the display modes first, because
 * requestVideoQuality() reads them to decide what to ask for. Paging just moves beginIndex_ and
 * emits a signal; the tiles move when updateGridView() is next run with a rebuild.
 */
#include "kestro_process/source/ui/main/gridparticipantsview.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>

#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/yconfirm.h"
#include "kestro_process/source/ui/uifont.h"

namespace kestro_native {

namespace {

constexpr float kTileRatio = 1.8f;

YCircleButton* makePageButton(QWidget* parent, const char* svgPath, int tipId) {
  auto* button = new YCircleButton(QString::fromLatin1(svgPath), parent);
  button->setButtonSize(QSize(48, 48));
  button->setIconSize(QSize(30, 30));
  button->setHoverBackgroundColor(QColor("#0068ff"));
  button->setBackgroundColor(QColor(255, 255, 255, 50));
  button->setIconColor(Qt::white);
  button->setToolTipId(tipId);
  button->hide();
  return button;
}

}  // namespace

// The division by 7 is done in integers before the ratio is applied: a height of 1080 gives 154,
// and 154 times 1.8 gives 277.
int GridParticipantsView::minTileWidthFor(int screenHeight) {
  return static_cast<int>((screenHeight / 7) * kTileRatio);
}

GridParticipantsView::GridParticipantsView(YUiEventCallback* events, QWidget* window)
    : QWidget(window), events_(events) {
  setFocusPolicy(Qt::StrongFocus);
  updateMinTileWidth();
  outer_ = new QGridLayout(this);
  outer_->setContentsMargins(5, 5, 5, 5);
  setContentsMargins(0, 0, 0, 0);
  inner_ = new QGridLayout;
  inner_->setContentsMargins(0, 0, 0, 0);
  inner_->setSpacing(3);
  inner_->setAlignment(Qt::AlignCenter);
  countLabel_ = new QLabel(this);
  countLabel_->setStyleSheet(
      QString("background-color: rgba(0, 0, 0, 0);color: #bfc6cc;font-size: 14px;font-family: %1;font-weight:600;")
          .arg(kUiFontFamily));
  countLabel_->hide();
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(countLabel_);
  column->addLayout(inner_);
  outer_->addLayout(column, 0, 0, Qt::AlignCenter);
  next_ = makePageButton(this, ":/icon/resources/svg/arrow_right.svg", 11);
  prev_ = makePageButton(this, ":/icon/resources/svg/arrow_left.svg", 12);
  outer_->addWidget(next_, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
  outer_->addWidget(prev_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  connect(next_, &ClickableWidget::mouseClicked, this, &GridParticipantsView::btnNextPageClick);
  connect(prev_, &ClickableWidget::mouseClicked, this, &GridParticipantsView::btnPrevPageClick);
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, &GridParticipantsView::updateLanguage);
  updateLanguage();
}

void GridParticipantsView::updateMinTileWidth() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  minTileWidth_ = minTileWidthFor(screen ? screen->geometry().height() : 1080);
  if (minTileWidth_ < 1) minTileWidth_ = 1;
  // Another tile width can change the page size, so paging starts again at the first tile.
  beginIndex_ = 0;
}

// Tries column counts from 1 upwards and takes the first whose tiles, at the 1.8 ratio, hold
// everybody within H. For 4 tiles in 1270 x 710 one column holds a single 705 px high tile; two
// columns give tiles 352 px high, so two rows fit and 2 x 2 is taken. columns and rows are read as
// well as written: their old values decide the result.
bool GridParticipantsView::computeGrid(int n, int W, int H, int minTileWidth, const GridLimits& limits, int* columns,
                                       int* rows) {
  const int oldColumns = *columns, oldRows = *rows;
  const int m = std::min(n, limits.gridMaxUser);
  // An area narrower than one minimum tile still gets one column.
  int q = minTileWidth > 0 ? W / minTileWidth : 0;
  if (q == 0) q = 1;
  const int maxCols = std::min(q, limits.maxColumns);
  // The fewest rows that hold m tiles in c columns, but no more than r, so the result may hold
  // fewer than m. For m = 7, c = 3 and r = 4 it is 3.
  auto rowsFor = [m](int c, int r) {
    if (r < 1) return r;
    int k = 1;
    while (k * c < m && k < r) ++k;
    return k;
  };
  bool accepted = false;
  for (int c = 1; c <= maxCols && !accepted; ++c) {
    const bool preferred = (m < 5 && c == 2) || (m >= 5 && m <= 9 && (c == 3 || c == 4)) ||
                           (m >= 10 && m <= 16 && (c == 4 || c == 5));
    int s = 0;
    // For column counts that suit m, gives up width in steps of 50 px until the lower tiles let
    // enough rows fit; 600 stays when no step does. With m = 4, c = 2 and an area of 1000 x 510,
    // full width gives tiles 277 px high and one row; 100 px less gives 250 px and two rows. A
    // step must also leave tiles wider than c + 1 columns would have at full width.
    if (preferred) {
      s = 600;
      for (int t = 0; t <= 550; t += 50) {
        const float tw = static_cast<float>(W - t) / c;
        const float th = tw / kTileRatio;
        if (th > 0 && H > th && tw > static_cast<float>(W) / (c + 1) && static_cast<int>(H / th) * c >= m) {
          s = t;
          break;
        }
      }
    }
    const float tw = static_cast<float>(W - s) / c;
    const float th = tw / kTileRatio;
    if (th <= 0 || (s > 0 && static_cast<float>(W) / (c + 1) > tw) || th > H) continue;  // no room at all
    const int r = static_cast<int>(H / th);
    const int k = rowsFor(c, r);
    // Passes over two rows with more than half a row empty. For m = 7, 5 columns would leave 3
    // places empty, more than 5 / 2 = 2, and are skipped; 4 columns leave 1 and are accepted.
    if (k == 2 && c > 2 && 2 * c - m > c / 2) continue;
    if (k * c >= m) {
      *columns = c;
      *rows = k;
      accepted = true;
    }
  }
  // No column count shows everybody, so the widest grid is used with as many rows as tiles of
  // minimum size allow, and the other tiles go to further pages. A minimum width of 277 means
  // about 154 px of height, so H = 710 allows 4 rows.
  if (!accepted) {
    *columns = maxCols;
    const int r = minTileWidth > 0 ? static_cast<int>(H / (minTileWidth / kTileRatio)) : 1;
    int k = r <= 1 ? r : rowsFor(maxCols, r);
    if (k == 2 && maxCols > 2 && 2 * maxCols - m > maxCols / 2) k = 1;
    if (k <= 0) k = 1;
    *rows = k;
  }
  return *columns != oldColumns || *rows != oldRows;
}

int GridParticipantsView::pageSize() const { return std::min(limits_.gridMaxUser, columns_ * rows_); }

void GridParticipantsView::updateGridView(const ParticipantMap& map, const ParticipantOrder& order, int mainId,
                                          int sharerId, bool force, int begin) {
  const int n = static_cast<int>(order.size());
  if (n != count_) {
    count_ = n;
    updateLanguage();
  }
  const bool changed = computeGrid(n, width() - marginH_, height() - marginV_, minTileWidth_, limits_, &columns_, &rows_);
  if (changed || force) {
    // A negative begin keeps the current page.
    if (begin >= 0) beginIndex_ = begin;
    const int size = pageSize();
    int visible = 0, rem = 0, full = 0;
    if (count_ > 0) {
      next_->hide();
      prev_->hide();
      if (count_ <= size) {
        beginIndex_ = 0;
      } else {
        prev_->setVisible(beginIndex_ > 0);
        next_->setVisible(beginIndex_ + size < count_);
      }
      visible = beginIndex_ + size <= count_ ? size : count_ - beginIndex_;
      // The tiles of an incomplete last row go into a layout of their own, so that they are
      // centred under the full rows. 8 visible tiles in 3 columns give 6 in the grid and 2 in that
      // row.
      rem = columns_ > 0 ? visible % columns_ : 0;
      full = visible - rem;
    }
    for (const auto& tile : order) {
      inner_->removeWidget(tile->mainContainer());
      if (rowLayout_) rowLayout_->removeWidget(tile->mainContainer());
    }
    if (rem == 0 && rowLayout_) {
      // removeItem() takes the row out of the grid without deleting it; the shared pointer deletes
      // it, so the removal must come first.
      inner_->removeItem(rowLayout_.data());
      rowLayout_.reset();
    }
    QSharedPointer<QHBoxLayout> newRow;
    if (rem > 0) {
      if (rowLayout_) inner_->removeItem(rowLayout_.data());
      newRow.reset(new QHBoxLayout);
      newRow->setSpacing(3);
    }
    int i = 0;
    for (const auto& tile : order) {
      if (i < beginIndex_ || i >= beginIndex_ + visible) {
        // Mode 3 marks a tile that is not on the page, and requestVideoQuality() asks for quality
        // 0 for it.
        tile->setDisplayMode(3);
        tile->setThumbState(3);
      } else {
        const int k = i - beginIndex_;
        tile->setThumbState(3);
        if (k < full) {
          inner_->addWidget(tile->mainContainer(), k / columns_, k % columns_, 1, 1, Qt::AlignCenter);
        } else {
          newRow->addWidget(tile->mainContainer());
        }
        tile->setDisplayMode(2);
      }
      ++i;
    }
    if (newRow) {
      rowLayout_ = newRow;
      inner_->addLayout(rowLayout_.data(), full / columns_, 0, 1, columns_, Qt::AlignCenter);
    }
    // The page buttons share the outer cell with the tiles and have to lie above them to be seen
    // and clicked.
    next_->raise();
    prev_->raise();
    setHighlightedUser(map, mainId);
    requestVideoQuality(map, sharerId);
  }
  if (columns_ <= 0 || rows_ <= 0) return;
  // Allows 6 px per tile and the margin. At 1280 x 720 with 4 columns and 3 rows a tile gets 311
  // px of width and so 172 px of height, within the 230 px a row offers. Where the row is lower
  // than that, the width is derived from the height instead.
  int tw = (width() - 6 * columns_ - marginH_) / columns_;
  const int th = (height() - 6 * rows_ - marginV_) / rows_;
  int h = static_cast<int>(tw / kTileRatio);
  if (h > th) {
    h = th;
    tw = static_cast<int>(th * kTileRatio);
  }
  if (tw < 1 || h < 1) return;
  int i = 0;
  for (const auto& tile : order) {
    if (i >= beginIndex_ && i < columns_ * rows_ + beginIndex_) {
      if (auto view = tile->mainView()) view->setFixedSize(tw, h);
    }
    ++i;
  }
}

// An id without a tile is still remembered, and the earlier tile loses its mark. Passing the same
// id again marks it once more, which a rebuild relies on.
void GridParticipantsView::setHighlightedUser(const ParticipantMap& map, int id) {
  auto it = map.find(id);
  if (it != map.end()) it->second->setSpeaking(true);
  if (id != highlightedId_) {
    auto old = map.find(highlightedId_);
    if (old != map.end()) old->second->setSpeaking(false);
  }
  highlightedId_ = id;
}

void GridParticipantsView::requestVideoQuality(const ParticipantMap& map, int sharerId) {
  const int c = std::min({count_, limits_.gridMaxUser, columns_ * rows_});
  // With the default limits one tile gets level 3, up to four get 2 and more get 1. While the
  // sharer's tile is on the page it gets 3 and the other visible ones drop to 1.
  int level = c <= limits_.gridMaxUserHigh ? 3 : c <= limits_.gridMaxUserMedium ? 2 : 1;
  if (sharerId != -1) {
    auto it = map.find(sharerId);
    if (it != map.end() && it->second->displayMode() != 3) level = 1;
  }
  std::map<int, int> qualities;
  for (const auto& [id, tile] : map) {
    // Id 2 is the local user, whose picture is not requested from the meeting.
    if (id == 2) continue;
    qualities[id] = tile->displayMode() == 3 ? 0 : (id == sharerId ? 3 : level);
  }
  if (events_) events_->OnUiRequestVideoQuality(qualities);
}

void GridParticipantsView::btnNextPageClick() {
  const int size = pageSize();
  // Does not check that a further page exists: button and keys reach this while next_ is visible,
  // which updateGridView() arranges.
  if (size < count_) {
    beginIndex_ += size;
    if (size != 0) emit signalBeginIndexChanged(beginIndex_);
  }
}

void GridParticipantsView::btnPrevPageClick() {
  const int size = pageSize();
  if (size < count_) {
    // Stops at the first tile: from index 3 with a page of 9 the new index is 0, not -6.
    const int index = beginIndex_ < size ? 0 : beginIndex_ - size;
    if (index != beginIndex_) {
      beginIndex_ = index;
      emit signalBeginIndexChanged(beginIndex_);
    }
  }
}

void GridParticipantsView::updateLanguage() {
  countLabel_->setText(LanguageManager::instance().getText(29).arg(count_));
  countLabel_->setVisible(count_ >= 2);
}

void GridParticipantsView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      if (prev_->isVisible()) btnPrevPageClick();
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      if (next_->isVisible()) btnNextPageClick();
      break;
    default:
      break;
  }
}

void GridParticipantsView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), QColor("#222222"));
}

}  // namespace kestro_native
