/*
 * Exercises the modal frame as its owner uses it: build it, fill title, body and footer, show it
 * over a parent and react to its signals. With a parent the frame comes with a dimming overlay
 * that tracks the parent's size and is destroyed with the frame; without one there is no overlay.
 * The footer is rebuilt by each setButtons() call, so button pointers taken earlier must not be
 * kept. The tests run without a main event loop, so posted events and deferred deletions are
 * delivered by hand.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "orlix_call_process/source/ui/control/ymodal.h"
#include "orlix_call_process/source/ui/control/ypushbutton.h"

namespace {

// The footer's widgets, left to right.
std::vector<QWidget*> footerOrder(YModal& modal) {
  std::vector<QWidget*> out;
  // The footer must exist before this is called. The cast gives null for any layout other than a
  // horizontal one.
  auto* layout = qobject_cast<QHBoxLayout*>(modal.footer()->layout());
  // A spacer would appear as a null entry, so the comparisons also prove that nothing but the
  // listed widgets is in the row.
  for (int i = 0; i < layout->count(); ++i) out.push_back(layout->itemAt(i)->widget());
  return out;
}

TEST(YModalTest, WithoutParentThereIsNoOverlay) {
  YModal modal;
  EXPECT_EQ(modal.overlay(), nullptr);
  modal.showOverParent();
  EXPECT_TRUE(modal.isVisible());
  EXPECT_EQ(modal.objectName(), "modalbody");
}

TEST(YModalTest, CentredOverADimmingOverlayThatFollowsTheParent) {
  QWidget parent;
  parent.resize(800, 600);
  parent.show();
  // Allocated on the heap because the test deletes it before its parent, to see what is left
  // behind.
  auto* modal = new YModal(&parent);
  QSignalSpy sizes(modal, &YModal::onUpdateSize);
  modal->setWidth(470);
  // One setWidth() announces one size change, and the frame is centred already before it is shown.
  ASSERT_EQ(sizes.size(), 1);
  EXPECT_EQ(modal->width(), 470);
  EXPECT_EQ(modal->geometry().center(), parent.rect().center());
  modal->showOverParent();
  ASSERT_NE(modal->overlay(), nullptr);
  EXPECT_TRUE(modal->overlay()->isVisible());
  EXPECT_EQ(modal->overlay()->size(), QSize(800, 600));
  parent.resize(1000, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(modal->overlay()->size(), QSize(1000, 700));
  EXPECT_EQ(modal->geometry().center(), parent.rect().center());
  modal->hideModal();
  EXPECT_FALSE(modal->overlay()->isVisible());
  EXPECT_FALSE(modal->isVisible());
  QPointer<QWidget> overlay = modal->overlay();
  delete modal;
  EXPECT_TRUE(overlay.isNull());  // the dimming goes with the frame
  parent.resize(500, 500);        // no filter left behind
}

TEST(YModalTest, FooterButtonsAndCheckBox) {
  QWidget parent;
  parent.resize(800, 600);
  YModal modal(&parent);
  // Empty texts mean no buttons, and without any button no footer is created, whatever the types
  // are.
  modal.setButtons("", 0, "", 1, "", 1);
  EXPECT_EQ(modal.footer(), nullptr);

  modal.setButtons("OK", 0, "Cancel", 1, "More", 2);
  ASSERT_NE(modal.footer(), nullptr);
  EXPECT_EQ(modal.width(), 460);
  EXPECT_EQ(modal.footer()->height(), 80);
  // The arguments run primary, secondary, extra, while the row on screen runs the other way, with
  // the primary button rightmost.
  EXPECT_EQ(footerOrder(modal),
            (std::vector<QWidget*>{modal.extraButton(), modal.secondaryButton(), modal.primaryButton()}));
  EXPECT_EQ(modal.primaryButton()->text(), "OK");
  EXPECT_EQ(modal.primaryButton()->type(), 0);
  EXPECT_EQ(modal.extraButton()->type(), 2);

  modal.setCheckbox("Share sound");
  EXPECT_EQ(footerOrder(modal), (std::vector<QWidget*>{modal.checkBox(), modal.extraButton(),
                                                       modal.secondaryButton(), modal.primaryButton()}));
  QSignalSpy checks(&modal, &YModal::onCheckboxChanged);
  modal.checkBox()->setChecked(true);
  ASSERT_EQ(checks.size(), 1);
  EXPECT_EQ(checks[0][0].toInt(), Qt::Checked);

  QSignalSpy primary(&modal, &YModal::onPrimaryClick), secondary(&modal, &YModal::onSecondaryClick),
      extra(&modal, &YModal::onExtraClick), close(&modal, &YModal::onClose);
  modal.show();
  modal.primaryButton()->click();
  modal.secondaryButton()->click();
  modal.secondaryButton()->click();
  modal.extraButton()->click();
  modal.closeButton()->click();
  EXPECT_EQ(primary.size(), 1);
  EXPECT_EQ(secondary.size(), 2);
  EXPECT_EQ(extra.size(), 1);
  EXPECT_EQ(close.size(), 1);
  EXPECT_FALSE(modal.isHidden());  // the owner decides what a close does

  // Index 1 reaches the primary button alone and leaves the secondary one enabled. Index 0
  // addresses the whole group, so one call with true enables all three again.
  modal.setButtonEnabled(false, 1);
  EXPECT_FALSE(modal.primaryButton()->isEnabled());
  EXPECT_TRUE(modal.secondaryButton()->isEnabled());
  modal.setButtonEnabled(false, 0);
  EXPECT_FALSE(modal.extraButton()->isEnabled());
  modal.setButtonEnabled(true, 0);
  EXPECT_TRUE(modal.primaryButton()->isEnabled() && modal.secondaryButton()->isEnabled() &&
              modal.extraButton()->isEnabled());

  // Tracks the old button through the rebuild, since its deletion is deferred and not immediate.
  QPointer<YPushButton> oldPrimary = modal.primaryButton();
  modal.setButtons("", 0, "Close", 1, "", 1);
  EXPECT_EQ(modal.primaryButton(), nullptr);
  EXPECT_EQ(modal.extraButton(), nullptr);
  // Outside a running event loop deferred deletions are not carried out, so they are forced here
  // before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(oldPrimary.isNull());
  // The check box outlives the rebuild and keeps its place on the left.
  EXPECT_EQ(footerOrder(modal), (std::vector<QWidget*>{modal.checkBox(), modal.secondaryButton()}));
}

TEST(YModalTest, TitleAndBody) {
  YModal modal;
  // Without a title the bar is collapsed through a maximum height of zero and opens once a title
  // is set.
  EXPECT_EQ(modal.titleBar()->maximumHeight(), 0);
  modal.setTitle("Share <b>screen</b>");
  EXPECT_GT(modal.titleBar()->maximumHeight(), 0);
  auto* first = new QWidget;
  QPointer<QWidget> firstAlive = first;
  modal.setBody(first);
  modal.setBody(new QWidget);
  EXPECT_TRUE(firstAlive.isNull());  // a replaced body is destroyed
  EXPECT_EQ(modal.width(), 460);
}

}  // namespace
