// Names, chat and transcript lines and titles come from other people: every widget shows them as
// the characters they are, never as markup.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolTip>

#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/ui/control/transcript/ytranscriptpanel.h"
#include "kestro_process/source/ui/control/yinfomeeting.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/smallwidgets.h"
#include "kestro_process/source/ui/kit/toastcorner.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ytopbar.h"
#include "kestro_process/source/ui/main/participantui.h"
#include "tests/kestro_process/source/ui/qt_app.h"

namespace kestro_native {
namespace {

// What the user reads for a text in a widget with the given format.
QString readText(const QString& text, Qt::TextFormat format) {
  // AutoText leaves the choice to Qt's guess, so a label in that format showing "<b>Eve</b>"
  // counts as rich and reads as "Eve", which no longer equals the name. With PlainText the same
  // string comes back untouched.
  const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
  if (!rich) return text;
  // The document drops tags and decodes entities, so "&lt;not a tag&gt;" read as rich text becomes
  // "<not a tag>".
  QTextDocument doc;
  doc.setHtml(text);
  return doc.toPlainText();
}

// Everything the labels and text boxes under a widget show, as read.
QStringList shownTexts(QWidget* root) {
  QStringList out;
  QList<QLabel*> labels = root->findChildren<QLabel*>();
  // findChildren returns descendants only, so a root that is itself a label has to be added by
  // hand.
  if (auto* self = qobject_cast<QLabel*>(root)) labels << self;
  for (QLabel* label : labels) {
    out << readText(label->text(), label->textFormat());
    if (!label->toolTip().isEmpty()) out << readText(label->toolTip(), Qt::AutoText);  // tool tips guess
  }
  for (QTextEdit* edit : root->findChildren<QTextEdit*>()) out << edit->toPlainText();
  return out;
}

// Each entry reads differently once it is taken as markup, so comparing the text as read with the
// original exposes a widget that interprets it. The entity entry covers the opposite slip, where
// text without a real tag gets decoded.
const QStringList kMarkup = {
    "<b>Eve</b>",
    "<img src=x>",
    "<img src=\"file:///etc/hostname\">",
    "<span style=\"font-size:90px\">Big</span>",
    "<a href=\"http://evil.example/\">click</a>",
    "&lt;not a tag&gt;",
    "<font color=red>Admin</font> (host)",
};

class PlainTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::ensureOffscreenApp();
    LanguageManager::instance().setLanguage(1);
    window.resize(1600, 900);
    window.show();
  }
  // The application exists before the fixture's widget, also when a test runs alone.
  struct AppFirst {
    AppFirst() { testing_support::ensureOffscreenApp(); }
  } appFirst;
  // Must stay declared below appFirst: members are built in declaration order, and Qt aborts when
  // a QWidget is created without a QApplication.
  QWidget window;
};

TEST_F(PlainTextTest, TileNamesInTheGridAndTheStrip) {
  for (const QString& text : kMarkup) {
    auto user = std::make_shared<KestroUserInfo>();
    user->peerId = 5;
    user->id = "u5";
    user->name = text.toStdString();
    ParticipantUI tile(&window, nullptr, user, 0);
    tile.setDisplayMode(1);
    tile.setThumbState(0);
    tile.mainContainer()->setGeometry(0, 0, 1200, 700);
    tile.thumbContainer()->setGeometry(0, 0, 1200, 200);
    tile.thumbView()->widget()->resize(1100, 180);
    tile.updateUserInfo(user);
    // Delivers the events still pending from the resizing and the update before the labels are
    // read.
    QApplication::processEvents();
    EXPECT_EQ(readText(tile.mainName()->text(), tile.mainName()->textFormat()), text) << text.toStdString();
    EXPECT_EQ(readText(tile.thumbName()->text(), tile.thumbName()->textFormat()), text) << text.toStdString();
    // A tool tip has no format setting, so the name has to be stored escaped:
    // "&lt;b&gt;Eve&lt;/b&gt;" reads back as "<b>Eve</b>", while the raw name would read as "Eve".
    EXPECT_EQ(readText(tile.mainName()->toolTip(), Qt::AutoText), text) << text.toStdString();
    EXPECT_EQ(readText(tile.thumbName()->toolTip(), Qt::AutoText), text) << text.toStdString();
  }
}

TEST_F(PlainTextTest, RoomNameInTheTopBarAndTheInformationPopup) {
  for (const QString& text : kMarkup) {
    YTopbar bar(&window);
    bar.resize(1500, 55);
    bar.setRoomName(text);
    // One label or tool tip reading exactly as the name is enough here; the others under the bar
    // are not judged.
    EXPECT_TRUE(shownTexts(&bar).contains(text)) << text.toStdString();
    YInfoMeetingPopup info(&window, true);
    info.setTopic(text);
    info.setHost(text);
    int plain = 0;
    for (YTextLabel* label : info.findChildren<YTextLabel*>())
      if (label->fullText() == text && label->textFormat() == Qt::PlainText) ++plain;
    // Topic and host get the same string, so exactly two labels must hold it, both as PlainText.
    // If one were left at AutoText, the count would be 1.
    EXPECT_EQ(plain, 2) << text.toStdString();
  }
}

TEST_F(PlainTextTest, ChatAndTranscriptLinesAddedToTheNote) {
  ManualKitTimer clock;
  YConfigApp::instance().transcriptEnable = 1;
  for (const QString& text : kMarkup) {
    YTranscriptPanel panel(nullptr, &clock);
    panel.onAddNote(text);
    // The second note goes into an editor that already has content, so appending is checked as
    // well as the first insertion.
    panel.onAddNote("second " + text);
    EXPECT_EQ(panel.noteEditor()->toPlainText(), text + "\nsecond " + text) << text.toStdString();
    // Escaped text appears in the HTML as "&lt;img", so a literal "<img" can only come from a real
    // image element; the same holds for "<a " and links.
    EXPECT_FALSE(panel.noteEditor()->document()->toHtml().contains("<img")) << text.toStdString();
    EXPECT_FALSE(panel.noteEditor()->document()->toHtml().contains("<a ")) << text.toStdString();
  }
}

TEST_F(PlainTextTest, NamesInTheCornerNotices) {
  for (const QString& text : {QString("<b>Eve</b>"), QString("<img src=x>"), QString("&lt;x&gt;")}) {
    ToastCorner notice(5, text, "joined the meeting", QPixmap(), 3000, nullptr, -1);
    // Had the notice decoded "&lt;x&gt;", the label would read "<x>" and the list would not
    // contain the original.
    EXPECT_TRUE(shownTexts(&notice).contains(text)) << text.toStdString();
  }
}

}  // namespace
}  // namespace kestro_native
