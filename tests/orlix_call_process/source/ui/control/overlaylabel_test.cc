/*
 * Checks that OverlayLabel, which paints from a stored picture of itself, looks like a plain
 * QLabel and rebuilds that picture only when needed. Two equal scenes, one for each kind of label,
 * get the same settings and are compared pixel by pixel. The label's layouts() counter shows
 * whether a repaint reused the picture or laid the text out again.
 */
#include "orlix_call_process/source/ui/control/overlaylabel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

const char* kName =
    "QLabel{background-color: rgba(0, 0, 0, 0);color: #ffffff;font-size: 14px;font-family: Segoe UI;font-weight:400;}";
const char* kStatus =
    "background-color:rgba(0, 0, 0, 153);border-radius:3px;font-size: 14px;font-weight: 400;font-family: Segoe "
    "UI;color:#ffffff;";

// A label of either kind on a coloured surface, and what the surface shows.
struct Scene {
  // The surface is declared before the label, so it already exists when it is passed as parent. As
  // the parent it also deletes the label, so the scene needs no destructor.
  explicit Scene(bool overlay) : label(overlay ? new OverlayLabel(&surface) : new QLabel(&surface)) {
    surface.resize(240, 60);
    surface.setAutoFillBackground(true);
    QPalette p = surface.palette();
    // The three channels differ, so a wrong blend under a translucent label shows in the
    // comparison.
    p.setColor(QPalette::Window, QColor(30, 120, 200));
    surface.setPalette(p);
    label->setGeometry(10, 10, 200, 32);
    label->setTextFormat(Qt::PlainText);
  }
  // The surface as painted, after the label made its picture from the paint before.
  QImage picture() {
    surface.grab();
    QCoreApplication::processEvents();
    return surface.grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  QWidget surface;
  QLabel* label;
};

// The largest channel difference; text edges blended through the picture may round differently.
int worstDifference(const QImage& a, const QImage& b) {
  // Above the largest possible channel difference of 255, so a wrong size fails whatever limit the
  // caller uses.
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q))});
    }
  return worst;
}

struct LabelCase {
  const char* name;
  const char* style;
  Qt::Alignment alignment;
  const char* text;
};

TEST(OverlayLabelTest, PaintsAsAPlainLabel) {
  const std::vector<LabelCase> cases = {
      {"name", kName, Qt::AlignLeft | Qt::AlignVCenter, "Partner 201"},
      {"status with its own background", kStatus, Qt::AlignCenter, "Camera off"},
      {"empty", kName, Qt::AlignLeft, ""},
  };
  for (const auto& c : cases) {
    Scene plain(false), cached(true);
    for (Scene* s : {&plain, &cached}) {
      s->label->setStyleSheet(c.style);
      s->label->setAlignment(c.alignment);
      s->label->setText(QString::fromUtf8(c.text));
    }
    const QImage expected = plain.picture();
    EXPECT_LE(worstDifference(cached.picture(), expected), 6) << c.name;
    EXPECT_LE(worstDifference(cached.picture(), expected), 6) << c.name << ", painted again from the picture";
  }
}

TEST(OverlayLabelTest, LaysOutAgainOnlyWhenItsLookChanges) {
  Scene plain(false), cached(true);
  auto* label = static_cast<OverlayLabel*>(cached.label);
  // Applies one change to both labels, so the plain one stays a valid reference for the cached
  // one.
  auto both = [&](auto change) {
    change(plain.label);
    change(cached.label);
  };
  both([](QLabel* l) {
    l->setStyleSheet(kName);
    l->setText("Partner 201");
  });
  cached.picture();
  // The baseline is taken after a first paint, since the initial style and text need a layout of
  // their own.
  const int first = label->layouts();
  cached.picture();
  cached.picture();
  EXPECT_EQ(label->layouts(), first) << "repaints reuse the picture";

  // Under the name style a font or enabled change does not show, but is laid out again all the same.
  struct Change {
    const char* name;
    void (*apply)(QLabel*);
    bool shows;
  };
  // The changes pile up on the same two labels: the alignment case, for one, runs at the 40 x 32
  // size set before it. A new entry therefore has to look different from the state left by those
  // above it.
  const std::vector<Change> changes = {
      {"text", [](QLabel* l) { l->setText(QString::fromUtf8("Partner 2\u2026")); }, true},
      {"style", [](QLabel* l) { l->setStyleSheet("QLabel{color: #fe5050; font-size: 14px;}"); }, true},
      {"size", [](QLabel* l) { l->resize(40, 32); }, true},
      {"alignment", [](QLabel* l) { l->setAlignment(Qt::AlignRight | Qt::AlignVCenter); }, true},
      {"font", [](QLabel* l) { l->setFont(QFont(l->font().family(), 20)); }, false},
      {"disabled", [](QLabel* l) { l->setEnabled(false); }, false},
  };
  for (const auto& change : changes) {
    const QImage before = cached.picture();
    const int layouts = label->layouts();
    both(change.apply);
    const QImage after = cached.picture();
    // picture() paints twice, so exactly one more layout means that the second paint already used
    // the new picture.
    EXPECT_EQ(label->layouts(), layouts + 1) << change.name;
    EXPECT_LE(worstDifference(after, plain.picture()), 6) << change.name;
    if (change.shows) {
      // Ten times the tolerance of 6, so rounding at text edges cannot pass for a visible change.
      EXPECT_GT(worstDifference(after, before), 60) << change.name;
    }
  }
}

}  // namespace
