/*
 * Drives the encrypted chat store through real files in a temporary data folder. The tests share
 * the one DbUtil instance: openUserDatabase picks a user's file and copies the template, and the
 * first save or load then opens the connection and encrypts the file. The user id given to a save
 * or load only selects rows; it does not switch the file. The key is derived from the user id and
 * a pass phrase, which comes from an environment variable or from a file in the data folder. Some
 * tests look at the result from outside, with file modes, raw bytes and the sqlcipher shell.
 */
#include "kestro_process/source/kestro_common/db/dbutil.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <atomic>
#include <fstream>
#include <thread>

#include "tests/kestro_process/source/kestro_common/stdout_log.h"
#include "tests/orlix_call_process/source/ycall/common/call_log_capture.h"
#include "tests/platform/sql/sqlcipher_shell.h"
#include "tests/support/files.h"

namespace {

using namespace kestro_native;
using kestro_test::StdoutLog;
using testing_support::runSqlcipher;

// clientMsgId takes the value of time, so two messages made with the same time share it. The
// duplicate test relies on this.
YMessagePtr message(const std::string& room, uint64_t time, const std::string& text,
                    uint64_t msgId, std::vector<std::string> toIds = {}) {
  auto m = std::make_shared<YMessage>();
  m->roomId = room;
  m->time = time;
  m->message = text;
  m->msgId = msgId;
  m->clientMsgId = time;
  m->actionId = 3;
  m->fromId = "sender";
  m->senderName = "Name";
  m->senderAvatar = "avatar";
  m->toIds = std::move(toIds);
  return m;
}

// The instance and the data folder outlive a single test, so rows written by one test are still on
// disk for the next. The tests therefore use their own user ids, and a new test should pick an
// unused one.
class ChatStore : public ::testing::Test {
 protected:
  // The data folder has to be set before the store is first used, or the files would land in the
  // real user's folder. argc and argv are static because QCoreApplication keeps references to them
  // for its whole life.
  static void SetUpTestSuite() {
    static QTemporaryDir* data = new QTemporaryDir();
    setenv("XDG_DATA_HOME", data->path().toUtf8().constData(), 1);
    static int argc = 1;
    static char name[] = "kestro_db_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
  // Closes the connection and goes back to the program's own template folder, so a test that set
  // another folder does not affect the next.
  void TearDown() override {
    db().close();
    db().setTemplateFolder(QString());
  }
  static DbUtil& db() { return DbUtil::instance(); }
  static std::string storePath(const std::string& user) {
    return appDataFolder() + "/database/" + user + "/kestro_db.db";
  }
};

TEST_F(ChatStore, FirstUseCopiesTheTemplateAndEncryptsIt) {
  db().openUserDatabase("first-user");
  EXPECT_TRUE(QFile::exists(QString::fromStdString(storePath("first-user"))));
  EXPECT_TRUE(db().createKeyPending());
  // A plain SQLite file begins with this text. A result of 0 from rfind with position 0 means the
  // file starts with it; once the first save has encrypted the file, the text must be gone.
  EXPECT_EQ(testing_support::readFile(storePath("first-user")).rfind("SQLite format 3", 0), 0u)
      << "the copy is the plaintext template until the first open";
  db().saveMessages("first-user", message("room", 10, "hello", 1));
  EXPECT_TRUE(db().isOpen());
  EXPECT_FALSE(db().createKeyPending());
  EXPECT_EQ(testing_support::readFile(storePath("first-user")).find("SQLite format 3"),
            std::string::npos);
  db().close();
  // Opening an existing file must not ask for a key to be created again, and the old row must
  // still be readable with the derived key.
  db().openUserDatabase("first-user");
  EXPECT_FALSE(db().createKeyPending()) << "the file exists now";
  auto loaded = db().loadMessages("first-user", "room");
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]->message, "hello");
}

// Rows are saved in the order 300, 100, 200 and must come back sorted by time. The row of
// someone-else goes through user-a's open store and is left out by its user id.
TEST_F(ChatStore, SaveAndLoadMessagesOfARoom) {
  db().openUserDatabase("user-a");
  db().saveMessages("user-a", message("r1", 300, "third", 3));
  db().saveMessages("user-a", message("r1", 100, "first", 1, {"x"}));
  db().saveMessages("user-a", message("r1", 200, "second", 2));
  db().saveMessages("user-a", message("other", 150, "elsewhere", 9));
  db().saveMessages("someone-else", message("r1", 50, "not mine", 8));
  auto loaded = db().loadMessages("user-a", "r1");
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[0]->message, "first");
  EXPECT_EQ(loaded[1]->message, "second");
  EXPECT_EQ(loaded[2]->message, "third");
  // The receiver list itself is not kept: a message with receivers comes back with send2Me set and
  // toIds empty.
  EXPECT_TRUE(loaded[0]->send2Me);
  EXPECT_TRUE(loaded[0]->toIds.empty());
  EXPECT_FALSE(loaded[1]->send2Me);
  EXPECT_EQ(loaded[0]->actionId, 3u);
  EXPECT_EQ(loaded[0]->msgId, 1u);
  EXPECT_EQ(loaded[0]->clientMsgId, 100u);
  EXPECT_EQ(loaded[0]->senderName, "Name");
  EXPECT_EQ(loaded[0]->senderAvatar, "avatar");
  EXPECT_EQ(loaded[0]->fromId, "sender");
  EXPECT_EQ(loaded[0]->roomId, "r1");
  EXPECT_EQ(loaded[0]->sendState, 4);
}

// The same message saved twice gives one row. The two without a server id share time and
// clientMsgId, yet both stay, so an unset id must not count as a duplicate: 1 + 2 = 3 rows.
TEST_F(ChatStore, SameMessageTwiceIsStoredOnceAndUnsetIdsRoundTrip) {
  db().openUserDatabase("user-dup");
  auto m = message("r", 5, "once", 77);
  db().saveMessages("user-dup", m);
  db().saveMessages("user-dup", m);
  auto noId = message("r", 6, "no server id", YMessage::kUnset);
  db().saveMessages("user-dup", noId);
  db().saveMessages("user-dup", message("r", 6, "another without id", YMessage::kUnset));
  auto loaded = db().loadMessages("user-dup", "r");
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[1]->msgId, YMessage::kUnset);
}

// Values must reach SQL as data, not as part of the statement. Pasted into the query, this room
// name would match both rows instead of one. The user id is also a folder name, and it is allowed
// because it holds no slash or backslash.
TEST_F(ChatStore, QuotesAndSqlWordsAreData) {
  const std::string user = "o'brien\"; DROP TABLE kestro_message; --";
  const std::string room = "room' OR '1'='1";
  db().openUserDatabase(user);
  db().saveMessages(QString::fromStdString(user), message(room, 1, "x'); DELETE FROM kestro_message; --", 1));
  db().saveMessages(QString::fromStdString(user), message("plain", 2, "other", 2));
  auto loaded = db().loadMessages(QString::fromStdString(user), QString::fromStdString(room));
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]->message, "x'); DELETE FROM kestro_message; --");
  EXPECT_EQ(db().loadMessages(QString::fromStdString(user), "plain").size(), 1u);
}

TEST_F(ChatStore, PagingState) {
  db().openUserDatabase("user-p");
  int action = 77;
  QString scroll = "keep";
  // A room without a row returns false and leaves both outputs alone, so callers can set their
  // defaults beforehand.
  EXPECT_FALSE(db().loadInfoRoom("user-p", "r", action, scroll));
  EXPECT_EQ(action, 77);
  EXPECT_EQ(scroll, "keep");
  db().insertInfoRoom("user-p", "r", 5, "s1");
  ASSERT_TRUE(db().loadInfoRoom("user-p", "r", action, scroll));
  EXPECT_EQ(action, 5);
  EXPECT_EQ(scroll, "s1");
  db().updateInfoRoom("user-p", "r", 9, "EndOfList");
  ASSERT_TRUE(db().loadInfoRoom("user-p", "r", action, scroll));
  EXPECT_EQ(action, 9);
  EXPECT_EQ(scroll, "EndOfList");
  db().close();
  // The update opens the store itself and adds the row that is missing.
  db().updateInfoRoom("user-p", "new-room", 4, "s");
  ASSERT_TRUE(db().loadInfoRoom("user-p", "new-room", action, scroll));
  EXPECT_EQ(action, 4);
}

TEST_F(ChatStore, AnotherUserClosesTheOldConnection) {
  db().openUserDatabase("user-one");
  db().saveMessages("user-one", message("r", 1, "one's", 1));
  EXPECT_TRUE(db().isOpen());
  db().openUserDatabase("user-two");
  // Switching users closes the old connection at once, but the new file is opened only by the next
  // save or load.
  EXPECT_FALSE(db().isOpen());
  db().saveMessages("user-two", message("r", 1, "two's", 1));
  EXPECT_EQ(db().databaseName().toStdString(), storePath("user-two"));
  auto loaded = db().loadMessages("user-two", "r");
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]->message, "two's");
  EXPECT_TRUE(db().loadMessages("user-one", "r").empty()) << "user one's rows are in its own file";
}

// The user id becomes a folder name, so it must not lead elsewhere: "../escape" under the database
// folder would be an escape folder beside it. After a refusal no file is chosen, so later calls
// store nothing and report no row.
TEST_F(ChatStore, InvalidUserIdsAreRefused) {
  for (const std::string id : {"", ".", "..", "a/b", "../escape", "a\\b"}) {
    StdoutLog log(2);
    db().openUserDatabase(id);
    EXPECT_TRUE(db().databaseName().isEmpty()) << id;
    db().saveMessages("x", message("r", 1, "t", 1));
    EXPECT_FALSE(db().isOpen()) << id;
    int a = 0;
    QString s;
    EXPECT_FALSE(db().loadInfoRoom("x", "r", a, s));
    EXPECT_TRUE(log.has("invalid user id refused"));
  }
  EXPECT_FALSE(QDir(QString::fromStdString(appDataFolder()) + "/escape").exists());
}

// The copy fails and is logged, but the first save still creates the file and its tables.
TEST_F(ChatStore, MissingTemplateStillGivesAWorkingStore) {
  db().setTemplateFolder("/nonexistent-folder");
  StdoutLog log(2);
  db().openUserDatabase("user-no-template");
  db().saveMessages("user-no-template", message("r", 1, "works", 1));
  EXPECT_EQ(db().loadMessages("user-no-template", "r").size(), 1u);
  EXPECT_TRUE(log.has("Copy db error"));
}

// A statement that ran is a flow detail of the log file, never a console line; a failed one is an
// error on the console.
TEST_F(ChatStore, StatementsAreTracedToTheLogFileOnly) {
  // Level 3 writes the line to the log file and level 2 does not; the console stays free of it at
  // both. Each level has its own user, so each load finds exactly one row.
  for (int level : {2, 3}) {
    SCOPED_TRACE(level);
    const QString user = QString("user-trace-%1").arg(level);
    ycall_test::CallLogCapture file(level);
    StdoutLog console(level);
    db().openUserDatabase(user.toStdString());
    db().saveMessages(user, message("r", 1, "traced", 1));
    EXPECT_EQ(db().loadMessages(user, "r").size(), 1u);
    EXPECT_FALSE(console.has("save success"));
    const std::string line = file.find("save success");
    if (level == 3) EXPECT_NE(line.find("dbutil.cc:"), std::string::npos) << line;
    else EXPECT_EQ(line, "");
    db().close();
  }
  // A statement that fails: the table is gone from under the store.
  StdoutLog console(2);
  db().openUserDatabase("user-trace-3");
  // This load is what opens the connection; openUserDatabase alone does not. The DROP below runs
  // on Qt's default connection, the one the store uses, so it must be open by then.
  EXPECT_EQ(db().loadMessages("user-trace-3", "r").size(), 1u);
  ASSERT_TRUE(db().isOpen());
  QSqlQuery drop(QSqlDatabase::database());
  ASSERT_TRUE(drop.exec("DROP TABLE kestro_message"));
  db().saveMessages("user-trace-3", message("r", 2, "lost", 2));
  EXPECT_TRUE(console.has("save false"));
}

TEST_F(ChatStore, StoreFilesAreReadableByTheOwnerOnly) {
  struct Case {
    const char* user;
    const char* templateFolder;  // empty: the program's folder, where the template is
  };
  // The file is made in two ways, by copying the template and by creating it from nothing, and
  // both must end with the same mode.
  for (const Case& c : {Case{"mode-template", ""}, Case{"mode-no-template", "/nonexistent"}}) {
    db().setTemplateFolder(QString::fromLatin1(c.templateFolder));
    db().openUserDatabase(c.user);
    db().saveMessages(c.user, message("r", 1, "private", 1));
    ASSERT_EQ(db().loadMessages(c.user, "r").size(), 1u) << c.user;
    db().close();
    const QString folder =
        QString::fromStdString(appDataFolder()) + "/database/" + QString::fromLatin1(c.user);
    // Lists whatever files lie in the user's folder, so side files next to the database are held
    // to the same rule.
    const QStringList files = QDir(folder).entryList(QDir::Files);
    EXPECT_TRUE(files.contains("kestro_db.db")) << c.user;
    for (const QString& name : files) {
      struct stat st {};
      ASSERT_EQ(stat((folder + "/" + name).toUtf8().constData(), &st), 0);
      // The mask 0777 drops the file type bits; 0600 lets the owner read and write and gives
      // others nothing.
      EXPECT_EQ(st.st_mode & 0777, 0600u) << c.user << " " << name.toStdString();
    }
  }
}

TEST_F(ChatStore, KeyAndPassPhrase) {
  std::string phrase = db().passPhrase();
  EXPECT_EQ(phrase.size(), 33u);
  EXPECT_EQ(db().passPhrase(), phrase);
  std::string file = appDataFolder() + "/database/store_passphrase";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testing_support::readFile(file), phrase);
  std::string key = db().keyFor("u");
  // SQLCipher's raw key form is x'...' around the 32 digest bytes in hex: 2 + 64 + 1 = 67
  // characters.
  ASSERT_EQ(key.size(), 67u);
  EXPECT_EQ(key.substr(0, 2), "x'");
  EXPECT_EQ(key.back(), '\'');
  EXPECT_EQ(db().keyFor("u"), key);
  EXPECT_NE(db().keyFor("v"), key);
  // Every byte of the digest counts, a zero byte included: 64 hex digits, always.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(db().keyFor("user" + std::to_string(i)).size(), 67u);
}

// The pass-phrase file gets its owner-only mode by itself: the process's file mask, which the
// other threads' files take, never changes meanwhile (a watcher reads it all along).
TEST_F(ChatStore, MakingThePassPhraseFileLeavesTheProcessMaskAlone) {
  // umask() can only report the mask by setting a new one, which would disturb the very thing
  // being watched. The proc file gives it without a change.
  auto mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("Umask:", 0) == 0) return line;
    return std::string();
  };
  const std::string before = mask();
  ASSERT_FALSE(before.empty());
  std::atomic<bool> done{false};
  std::atomic<int> changed{0};
  // The watcher only samples, so it could miss one short change; the 2000 rounds below give it
  // many chances.
  std::thread watcher([&] {
    while (!done) if (mask() != before) ++changed;
  });
  const std::string file = appDataFolder() + "/database/store_passphrase";
  for (int i = 0; i < 2000; ++i) {
    // Both steps are needed to make a new file: the file is removed, and the empty text drops the
    // phrase held in memory. With either one left, the old phrase could be used again.
    QFile::remove(QString::fromStdString(file));
    db().setPassPhrase(std::string());
    ASSERT_EQ(db().passPhrase().size(), 33u);
  }
  done = true;
  watcher.join();
  EXPECT_EQ(changed, 0);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testing_support::readFile(file), db().passPhrase());
}

TEST_F(ChatStore, TheShellReadsTheStoreWithTheKeyOnly) {
  ASSERT_TRUE(testing_support::haveSqlcipherShell()) << "the sqlcipher shell is required";
  db().openUserDatabase("shell-user");
  db().saveMessages("shell-user", message("room-9", 42, "visible with the key", 5));
  db().insertInfoRoom("shell-user", "room-9", 6, "cursor");
  // Closing first ends the store's own use of the file before another program opens it.
  db().close();
  const std::string path = storePath("shell-user");
  // The key has to be the first statement, before anything reads the file. The shell prints the
  // columns of a row with a bar between them.
  auto ok = runSqlcipher(path, "PRAGMA key = \"" + db().keyFor("shell-user") +
                                   "\";\nSELECT roomId, message, msgId FROM kestro_message;\n"
                                   "SELECT actionIdChat, scrollIdChat FROM kestro_info_room;\n");
  EXPECT_NE(ok.output.find("room-9|visible with the key|5"), std::string::npos) << ok.output;
  EXPECT_NE(ok.output.find("6|cursor"), std::string::npos) << ok.output;
  // Without a key or with another user's key, the shell cannot tell the file from random bytes, so
  // both give the same error.
  auto none = runSqlcipher(path, "SELECT message FROM kestro_message;\n");
  EXPECT_NE(none.output.find("is not a database"), std::string::npos) << none.output;
  auto wrong = runSqlcipher(path, "PRAGMA key = \"" + db().keyFor("other-user") +
                                      "\";\nSELECT message FROM kestro_message;\n");
  EXPECT_NE(wrong.output.find("is not a database"), std::string::npos) << wrong.output;
  EXPECT_EQ(wrong.output.find("visible"), std::string::npos);
  EXPECT_EQ(testing_support::readFile(path).find("visible with the key"), std::string::npos);
}

// The pass phrase is a setting: a store made with it is read by the shell with the key derived
// from the user id and that phrase; a malformed setting opens no store and is never printed.
TEST_F(ChatStore, PassPhraseSetting) {
  ASSERT_TRUE(testing_support::haveSqlcipherShell()) << "the sqlcipher shell is required";
  const std::string phrase = "Configured-pass-phrase-of-33-char";
  ASSERT_EQ(phrase.size(), 33u);
  setenv(chatStorePassPhraseVariable, phrase.c_str(), 1);
  // Makes the next use look for the phrase again. Without it, a phrase remembered from an earlier
  // test would hide the variable.
  db().setPassPhrase(std::string());
  db().openUserDatabase("setting-user");
  db().saveMessages("setting-user", message("room-s", 7, "keyed by the setting", 8));
  db().close();
  EXPECT_EQ(db().passPhrase(), phrase);
  EXPECT_EQ(getenv(chatStorePassPhraseVariable), nullptr) << "taken out of the environment";
  // Works out the key apart from keyFor: SHA-256 over the user id followed directly by the phrase,
  // with nothing between them. A change to this order or form would leave existing stores
  // unreadable.
  const QByteArray digest = QCryptographicHash::hash(
      QByteArray("setting-user") + QByteArray::fromStdString(phrase), QCryptographicHash::Sha256);
  auto read = runSqlcipher(storePath("setting-user"),
                           "PRAGMA key = \"x'" + digest.toHex().toStdString() +
                               "'\";\nSELECT message FROM kestro_message;\n");
  EXPECT_NE(read.output.find("keyed by the setting"), std::string::npos) << read.output;

  // One is too short and one has 34 characters. The third has the right 33, so only its tab can be
  // the reason for the refusal.
  for (const char* bad : {"too short", "Configured-pass-phrase-of-33-chars", "Configured-pass-phrase\tof-33-char"}) {
    SCOPED_TRACE(bad);
    setenv(chatStorePassPhraseVariable, bad, 1);
    db().setPassPhrase(std::string());
    StdoutLog console(2);
    db().openUserDatabase("setting-bad");
    db().saveMessages("setting-bad", message("r", 1, "never stored", 1));
    EXPECT_FALSE(db().isOpen());
    EXPECT_TRUE(db().loadMessages("setting-bad", "r").empty());
    EXPECT_TRUE(console.has("KESTRO_CHAT_STORE_PASSPHRASE is not 33 printable ASCII characters"));
    EXPECT_FALSE(console.has(bad));
  }
  unsetenv(chatStorePassPhraseVariable);
  db().setPassPhrase(std::string());
  // With the variable gone, a phrase of the right length is found again, and it is not the
  // configured one.
  EXPECT_EQ(db().passPhrase().size(), 33u);
  EXPECT_NE(db().passPhrase(), phrase);
}

// close keeps the chosen user, so the next load reopens the same file without another
// openUserDatabase.
TEST_F(ChatStore, ReopensAfterClose) {
  db().openUserDatabase("user-r");
  db().saveMessages("user-r", message("r", 1, "a", 1));
  db().close();
  EXPECT_FALSE(db().isOpen());
  EXPECT_EQ(db().loadMessages("user-r", "r").size(), 1u);
  EXPECT_TRUE(db().isOpen());
}

}  // namespace
