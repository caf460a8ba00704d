/*
 * Runs the SQLCipher driver through Qt's SQL classes against a database file in a temporary
 * directory, then looks at the result from outside: through the raw bytes of the file, the
 * sqlcipher shell and the process's memory map. The tests share one named connection, which is
 * opened again with different keys and options to see what the driver accepts. The database is
 * closed before its bytes are read, so that what is checked is what was left on disk.
 */
#include "platform/sql/sqlcipherdriver.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <chrono>
#include <cstdint>
#include <thread>

#include "tests/platform/sql/sqlcipher_shell.h"
#include "tests/support/files.h"

namespace {

using testing_support::readFile;
using testing_support::runSqlcipher;

// The x'...' form with 64 hex digits is SQLCipher's raw key notation: the 32 bytes are used as the
// key itself, without deriving it from a passphrase.
const char* kKey = "x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'";

// Gives each test a fresh directory and the connection named "t". Handles from openDb() all refer
// to that one connection, so a later openDb() also changes what an earlier handle reports.
class SqlCipherDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_sql::registerSqlCipherDriver();
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.path() + "/store.db";
  }
  // The handle used for closing lives in its own block because Qt warns that a connection is still
  // in use if a QSqlDatabase for it exists when removeDatabase() runs.
  void TearDown() override {
    { QSqlDatabase::database("t", false).close(); }
    QSqlDatabase::removeDatabase("t");
  }
  // Closes the connection before changing its settings, since they take effect only on the next
  // open. The result of open() is not checked here; callers look at isOpen(), which lets the same
  // helper serve the tests that expect a refusal.
  QSqlDatabase openDb(const QString& key, const QString& options = QString()) {
    QSqlDatabase db = QSqlDatabase::contains("t") ? QSqlDatabase::database("t", false)
                                                  : QSqlDatabase::addDatabase("SQLITECIPHER", "t");
    db.close();
    db.setDatabaseName(path_);
    db.setPassword(key);
    db.setConnectOptions(options);
    db.open();
    return db;
  }
  // Leaves two rows that the tests count on: one with awkward values and one with a NULL in n. It
  // returns void because the ASSERT macros need that; a failed one ends only this function, not
  // the calling test.
  void fill(QSqlDatabase& db) {
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("CREATE TABLE m (id TEXT, n INTEGER, big INTEGER, r REAL, b BLOB)"))
        << q.lastError().text().toStdString();
    ASSERT_TRUE(q.prepare("INSERT INTO m VALUES (?, ?, ?, ?, ?)"));
    q.bindValue(0, QString("it's a 'quote'; DROP TABLE m; --"));
    q.bindValue(1, 42);
    // SQLite integers are signed 64-bit, so the largest unsigned value shows whether the upper
    // half of the range survives the round trip.
    q.bindValue(2, QVariant::fromValue<qulonglong>(UINT64_MAX));
    q.bindValue(3, 2.5);
    // The explicit length is needed because the first byte is zero and would otherwise end the
    // string at once.
    q.bindValue(4, QByteArray("\0\1\2", 3));
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    EXPECT_EQ(q.numRowsAffected(), 1);
    // The prepared statement is used again with new values, so every position is bound anew to
    // replace those of the first row.
    q.bindValue(0, QString("zweite Zeile \u00e9"));
    q.bindValue(1, QVariant());
    q.bindValue(2, 7);
    q.bindValue(3, 0.0);
    q.bindValue(4, QByteArray());
    ASSERT_TRUE(q.exec());
  }

  QTemporaryDir dir_;
  QString path_;
};

TEST_F(SqlCipherDriverTest, BoundValuesRoundTripAndFileIsEncrypted) {
  QSqlDatabase db = openDb(kKey);
  ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
  fill(db);
  QSqlQuery q(db);
  // The condition picks both rows, one by the bound 42 and one by its NULL, and rowid keeps them
  // in the order of insertion.
  ASSERT_TRUE(q.prepare("SELECT id, n, big, r, b FROM m WHERE n = ? OR n IS NULL ORDER BY rowid"));
  q.bindValue(0, 42);
  ASSERT_TRUE(q.exec());
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toString(), "it's a 'quote'; DROP TABLE m; --");
  EXPECT_EQ(q.value(1).toInt(), 42);
  EXPECT_EQ(q.value(2).toULongLong(), UINT64_MAX);
  EXPECT_DOUBLE_EQ(q.value(3).toDouble(), 2.5);
  EXPECT_EQ(q.value(4).toByteArray(), QByteArray("\0\1\2", 3));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toString(), QString("zweite Zeile \u00e9"));
  EXPECT_TRUE(q.isNull(1));
  EXPECT_FALSE(q.next());
  ASSERT_TRUE(q.exec("SELECT name FROM sqlite_master WHERE type='table'"));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toString(), QString("m"));
  q.finish();
  db.close();

  std::string bytes = readFile(path_.toStdString());
  // Without a minimum size, the searches below would also pass on an empty or unread file.
  ASSERT_GT(bytes.size(), 1000u);
  // A plaintext SQLite file begins with this text, so its absence shows that the header is
  // encrypted as well as the rows.
  EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
  EXPECT_EQ(bytes.find("DROP TABLE"), std::string::npos);
  EXPECT_EQ(bytes.find("zweite"), std::string::npos);
}

TEST_F(SqlCipherDriverTest, WrongOrMissingKeyFailsToOpen) {
  {
    QSqlDatabase db = openDb(kKey);
    fill(db);
    db.close();
  }
  // Differs from kKey only in the first byte, ff instead of 00.
  QSqlDatabase wrong = openDb("x'ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'");
  EXPECT_FALSE(wrong.isOpen());
  EXPECT_TRUE(wrong.isOpenError());
  EXPECT_NE(wrong.lastError().driverText().toStdString().find("Error opening database"),
            std::string::npos);
  EXPECT_FALSE(wrong.lastError().databaseText().isEmpty());
  QSqlDatabase none = openDb(QString());
  EXPECT_FALSE(none.isOpen());
  // Opening with the right key after two refusals, and still counting two rows, shows that the
  // failed attempts left the data intact.
  QSqlDatabase right = openDb(kKey);
  ASSERT_TRUE(right.isOpen());
  QSqlQuery q(right);
  ASSERT_TRUE(q.exec("SELECT count(*) FROM m"));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 2);
}

TEST_F(SqlCipherDriverTest, ErrorsAreReadableThroughLastError) {
  QSqlDatabase db = openDb(kKey);
  ASSERT_TRUE(db.isOpen());
  QSqlQuery q(db);
  EXPECT_FALSE(q.exec("SELEC nonsense"));
  EXPECT_EQ(q.lastError().type(), QSqlError::StatementError);
  EXPECT_NE(q.lastError().databaseText().toStdString().find("syntax error"), std::string::npos);
  EXPECT_FALSE(q.exec("SELECT * FROM missing_table"));
  EXPECT_NE(q.lastError().databaseText().toStdString().find("no such table"), std::string::npos);
  ASSERT_TRUE(q.exec("CREATE TABLE u (a TEXT UNIQUE)"));
  ASSERT_TRUE(q.prepare("INSERT INTO u VALUES (?)"));
  q.bindValue(0, "same");
  EXPECT_TRUE(q.exec());
  // The bound value is still "same", so the second run breaks the UNIQUE constraint.
  EXPECT_FALSE(q.exec());
  EXPECT_NE(q.lastError().databaseText().toStdString().find("UNIQUE"), std::string::npos);
}

TEST_F(SqlCipherDriverTest, TheShellReadsRowsOnlyWithTheKey) {
  ASSERT_TRUE(testing_support::haveSqlcipherShell()) << "the sqlcipher shell is required";
  {
    QSqlDatabase db = openDb(kKey);
    fill(db);
    db.close();
  }
  auto ok = runSqlcipher(path_.toStdString(),
                         std::string("PRAGMA key = \"") + kKey + "\";\nSELECT id, n FROM m ORDER BY rowid;\n");
  EXPECT_NE(ok.output.find("it's a 'quote'; DROP TABLE m; --|42"), std::string::npos) << ok.output;
  auto none = runSqlcipher(path_.toStdString(), "SELECT id FROM m;\n");
  EXPECT_NE(none.output.find("is not a database"), std::string::npos) << none.output;
  EXPECT_EQ(none.output.find("quote"), std::string::npos);
  auto wrong = runSqlcipher(path_.toStdString(), "PRAGMA key = 'guess';\nSELECT id FROM m;\n");
  EXPECT_NE(wrong.output.find("is not a database"), std::string::npos) << wrong.output;
  EXPECT_EQ(wrong.output.find("quote"), std::string::npos);
}

TEST_F(SqlCipherDriverTest, CreateKeyEncryptsAPlaintextTemplate) {
  ASSERT_TRUE(testing_support::haveSqlcipherShell());
  auto made = runSqlcipher(path_.toStdString(), "CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('kept');\n");
  ASSERT_EQ(made.status, 0) << made.output;
  // rfind() with position 0 matches only at the start, so a result of 0 means that the file begins
  // with the plaintext header.
  ASSERT_EQ(readFile(path_.toStdString()).rfind("SQLite format 3", 0), 0u);
  QSqlDatabase plain = openDb(kKey);
  EXPECT_FALSE(plain.isOpen()) << "without the option a plaintext file is not taken";
  // With this option the same key opens the plaintext file, keeps its row and leaves the file
  // encrypted, as the checks after closing confirm.
  QSqlDatabase db = openDb(kKey, "QSQLITE_CREATE_KEY");
  ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
  QSqlQuery q(db);
  ASSERT_TRUE(q.exec("SELECT a FROM t"));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toString(), "kept");
  q.finish();
  db.close();
  EXPECT_EQ(readFile(path_.toStdString()).find("SQLite format 3"), std::string::npos);
  auto shell = runSqlcipher(path_.toStdString(), std::string("PRAGMA key = \"") + kKey + "\";\nSELECT a FROM t;\n");
  EXPECT_NE(shell.output.find("kept"), std::string::npos) << shell.output;
}

TEST_F(SqlCipherDriverTest, NoSecondSqliteLibraryIsLoaded) {
  QSqlDatabase db = openDb(kKey);
  ASSERT_TRUE(db.isOpen());
  QSqlQuery q(db);
  ASSERT_TRUE(q.exec("PRAGMA cipher_version"));
  ASSERT_TRUE(q.next());
  EXPECT_FALSE(q.value(0).toString().isEmpty()) << "the statements run in SQLCipher";
  // Linux lists the shared objects mapped into the process here. It is read while the database is
  // open, when the driver's library has to be loaded.
  std::string maps = readFile("/proc/self/maps");
  EXPECT_EQ(maps.find("libqsqlite"), std::string::npos);
  EXPECT_EQ(maps.find("libsqlite3.so"), std::string::npos);
  EXPECT_NE(maps.find("libsqlcipher"), std::string::npos);
}

TEST_F(SqlCipherDriverTest, ClosingWithALiveQueryIsSafe) {
  QSqlDatabase db = openDb(kKey);
  fill(db);
  QSqlQuery q(db);
  ASSERT_TRUE(q.exec("SELECT id FROM m"));
  ASSERT_TRUE(q.next());
  // The query still stands on a row at this point; afterwards both stepping it and running a new
  // statement must fail cleanly.
  db.close();
  EXPECT_FALSE(q.next());
  EXPECT_FALSE(q.exec("SELECT 1"));
}

// Another program reading the file (a shell, a backup) holds its lock for a while: a write that
// meets it waits and goes in once the reader is done, rather than failing with its row lost.
TEST_F(SqlCipherDriverTest, AWriteWaitsForAnotherProgramsReadLock) {
  ASSERT_TRUE(testing_support::haveSqlcipherShell()) << "the sqlcipher shell is required";
  QSqlDatabase db = openDb(kKey);
  fill(db);
  // The shell creates this marker file once its SELECT has run. BEGIN alone takes no lock in
  // SQLite; the first read does, so the marker means that the lock is held.
  const std::string locked = dir_.path().toStdString() + "/locked";
  // The shell reads inside a transaction, says so, and keeps its lock for a second.
  const std::string script = std::string("PRAGMA key = \"") + kKey +
                             "\";\nBEGIN;\nSELECT count(*) FROM m;\n.shell touch '" + locked +
                             "'; sleep 1\nCOMMIT;\n";
  testing_support::ShellResult reader;
  std::thread shell([&] { reader = runSqlcipher(path_.toStdString(), script); });
  bool held = false;
  // Polls every 10 ms for at most about ten seconds.
  for (int waited = 0; waited < 10000 && !held; waited += 10) {
    held = QFile::exists(QString::fromStdString(locked));
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  QSqlQuery q(db);
  const bool inserted = held && q.exec("INSERT INTO m (id, n) VALUES ('during the read', 3)");
  // Joined before any ASSERT, because a fatal failure returns from the test and destroying a
  // joinable std::thread ends the process. The join also makes `reader` ready to read.
  shell.join();
  ASSERT_TRUE(held) << reader.output;
  EXPECT_TRUE(inserted) << q.lastError().text().toStdString();
  EXPECT_NE(reader.output.find("2"), std::string::npos) << reader.output;
  ASSERT_TRUE(q.exec("SELECT count(*) FROM m WHERE id = 'during the read'"));
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 1);
}

}  // namespace
