/*
 * Keeps each user's chat in an encrypted SQLite file of its own, under a key derived from the user
 * id and an installation-wide pass phrase. openUserDatabase only prepares the file name, the
 * template copy and the key; the connection is opened by the first statement that needs it,
 * through open(), which also creates missing tables. Failure travels as emptiness: no pass phrase
 * gives no key, no key keeps open() from succeeding, and statements then fail with a log entry
 * while the chat goes on without history. One connection object serves all users in turn, so
 * switching users has to close it first.
 */
#include "kestro_process/source/kestro_common/db/dbutil.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include "kestro_process/source/kestro_common/klog.h"
#include "platform/sql/sqlcipherdriver.h"

namespace kestro_native {

namespace {

const char* kPassPhraseFile = "store_passphrase";

// A statement that ran is a flow detail for the log file; one that failed is an error on the console.
bool execLogged(QSqlQuery& query) {
  if (query.exec()) {
    YCALL_LOG(kLogFlow, "save success");
    return true;
  }
  KLOG(kLogError, "save false");
  return false;
}

// Exactly 33 bytes from 0x20 (space) to 0x7e (tilde). The loop takes unsigned char so that bytes
// of 0x80 and above compare as large numbers, not negative ones.
bool isPassPhrase(const std::string& text) {
  if (text.size() != static_cast<size_t>(DbUtil::kPassPhraseLength)) return false;
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// The pass phrase setting as the environment had it when it was taken.
struct PassPhraseSetting {
  // Separates "not looked at yet" from "looked at and absent". After the variable is removed from
  // the environment, this record is the only trace of it.
  bool taken = false;
  bool present = false;
  std::string value;
};

// A function-local static, built at first use, so it is ready whenever the process entry asks for
// it.
PassPhraseSetting& passPhraseSetting() {
  static PassPhraseSetting setting;
  return setting;
}

// The id becomes a path component, so "a/b" or ".." would lead outside the user's own folder, and
// a zero byte would cut the path short in system calls. A name such as "..a" passes, as it is an
// ordinary folder name.
bool isSingleFolderName(const std::string& id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
         id.find('\\') == std::string::npos && id.find('\0') == std::string::npos;
}

}  // namespace

// mkpath also succeeds when the folder exists, so repeated calls are harmless. The path is
// returned as UTF-8, which QString::fromStdString expects when callers turn it back.
std::string appDataFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Kestro";
  QDir().mkpath(folder);
  QDir().mkpath(folder + "/database");
  return folder.toUtf8().toStdString();
}

DbUtil& DbUtil::instance() {
  static DbUtil db;
  return db;
}

const char* DbUtil::schemaSql() {
  // Several statements in one string, so it goes through the driver's execScript and not a single
  // query. The unique index is what lets saveMessages drop repeats. IF NOT EXISTS leaves existing
  // tables and indexes as they are: changing a column here does not alter stores already on disk.
  return "CREATE TABLE IF NOT EXISTS kestro_message ("
         "userId TEXT, roomId TEXT, actionId INTEGER, msgId INTEGER, clientMsgId INTEGER, "
         "message TEXT, senderAvatar TEXT, senderName TEXT, time INTEGER, fromId TEXT, "
         "send2Me INTEGER);"
         "CREATE UNIQUE INDEX IF NOT EXISTS kestro_message_once ON kestro_message "
         "(userId, roomId, msgId, clientMsgId, fromId, time, message);"
         "CREATE INDEX IF NOT EXISTS kestro_message_room ON kestro_message (roomId, userId, time);"
         "CREATE TABLE IF NOT EXISTS kestro_info_room ("
         "userId TEXT, roomId TEXT, actionIdChat INTEGER, scrollIdChat TEXT);";
}

void DbUtil::takePassPhraseSetting() {
  PassPhraseSetting& setting = passPhraseSetting();
  const char* value = getenv(chatStorePassPhraseVariable);
  // A variable that is set but empty counts as absent, so the pass phrase file is used then.
  setting.present = value && *value;
  // Copied before unsetenv, because the pointer from getenv may not outlive the variable. Calling
  // the method again would find nothing and overwrite the record as absent; passPhrase() checks
  // taken to avoid that.
  setting.value = setting.present ? value : "";
  setting.taken = true;
  unsetenv(chatStorePassPhraseVariable);
}

void DbUtil::setPassPhrase(const std::string& passPhrase) {
  // Affects keys computed from now on. The key of a store already prepared stays in password_
  // until the next openUserDatabase.
  passPhrase_ = passPhrase;
  if (passPhrase.empty()) passPhraseSetting().taken = false;
}

// Tries the cached phrase, then the setting, then the file, and only then makes a new one.
// Failures return an empty string and are not cached, so the next call goes through the sources
// again.
std::string DbUtil::passPhrase() {
  if (!passPhrase_.empty()) return passPhrase_;
  if (!passPhraseSetting().taken) takePassPhraseSetting();
  const PassPhraseSetting& setting = passPhraseSetting();
  if (setting.present) {
    // Returns instead of falling through to the file, since keying a store with a different phrase
    // would make it unreadable under the intended one.
    if (!isPassPhrase(setting.value)) {
      // The value itself is never written out.
      KLOG(kLogError, "%s is not %d printable ASCII characters, the chat store is not opened",
           chatStorePassPhraseVariable, kPassPhraseLength);
      return std::string();
    }
    passPhrase_ = setting.value;
    return passPhrase_;
  }
  const QString path = QString::fromStdString(appDataFolder()) + "/database/" + kPassPhraseFile;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    // Trimming lets the file end in a newline: 34 bytes with the line end still count as 33.
    QByteArray stored = file.readAll().trimmed();
    if (stored.size() == kPassPhraseLength) {
      passPhrase_ = stored.toStdString();
      return passPhrase_;
    }
    // Left as it is rather than replaced: a new phrase would make the stores it keyed unreadable
    // for good. The meeting's chat still works, only without its stored history.
    KLOG(kLogError, "store pass phrase file malformed, not used");
    return std::string();
  }
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string phrase;
  // sizeof counts the closing zero byte, so 63 - 1 = 62 characters take part and bounded(62)
  // yields indexes 0 to 61. The system generator draws from the operating system's random source.
  for (int i = 0; i < kPassPhraseLength; ++i)
    phrase += kAlphabet[QRandomGenerator::system()->bounded(int(sizeof(kAlphabet) - 1))];
  // Created readable by the owner only, before anything is written to it, by its own mode: the
  // process's file mask is shared with the threads that write their own files meanwhile.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // O_EXCL makes the open fail when the file already exists, for instance one that could not be
  // read above, or one another process has just created. An existing phrase is thus never
  // overwritten.
  if (fd < 0) {
    KLOG(kLogError, "store pass phrase file could not be created");
    return std::string();
  }
  const bool written = ::write(fd, phrase.data(), phrase.size()) == static_cast<ssize_t>(phrase.size());
  ::close(fd);
  // A short write counts as failure too. The file is removed because a partial phrase would be
  // taken as malformed at the next start and block the store from then on.
  if (!written) {
    KLOG(kLogError, "store pass phrase file could not be written");
    QFile::remove(path);
    return std::string();
  }
  // Cached only once it is on disk; otherwise a store could be keyed with a phrase that is lost
  // when the process ends.
  passPhrase_ = phrase;
  return passPhrase_;
}

std::string DbUtil::keyFor(const std::string& userId) {
  const std::string phrase = passPhrase();
  if (phrase.empty()) return std::string();
  // The user id is part of the hashed input, so one phrase gives each user a different key. The
  // result is 67 characters long: x, two quotes and 64 hex digits.
  QByteArray input = QByteArray::fromStdString(userId) + QByteArray::fromStdString(phrase);
  QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex();
  return "x'" + digest.toStdString() + "'";
}

void DbUtil::openUserDatabase(const std::string& userId) {
  if (!isSingleFolderName(userId)) {
    KLOG(kLogError, "openUserDatabase: invalid user id refused");
    // Clearing name and key along with closing makes open() return false, so no statement can
    // reach the previous user's store.
    close();
    databaseName_.clear();
    password_.clear();
    return;
  }
  std::string path = appDataFolder() + "/database/" + userId;
  QDir().mkpath(QString::fromStdString(path));
  path += "/";
  path += chatStoreFileName;
  const QString name = QString::fromStdString(path);
  // Preparing the same user again keeps the open connection; only a different file name closes it.
  if (connection_.isOpen() && name != databaseName_) close();
  databaseName_ = name;
  // Has to follow mkpath, as the copy needs its folder, and precede the first open, as SQLite
  // would otherwise create the file itself and the template would be skipped.
  copyTemplate(databaseName_, QString::fromLatin1(chatStoreFileName));
  password_ = QString::fromStdString(keyFor(userId));
}

void DbUtil::copyTemplate(const QString& path, const QString& fileName) {
  // An existing store is never replaced, which also leaves createKey_ as it was.
  if (QFile::exists(path)) return;
  QString folder = templateFolder_.isEmpty() ? QCoreApplication::applicationDirPath()
                                              : templateFolder_;
  // QFile::copy carries over the template's permissions, so a read-only template would give a
  // store that cannot be written without the next step.
  if (QFile::copy(folder + "/" + fileName, path))
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  else
    KLOG(kLogError, "Copy db error");
  // Set whether or not the copy worked: in both cases the next open meets a file that has no key
  // of this user yet.
  createKey_ = true;
}

bool DbUtil::open() {
  if (connection_.isOpen()) return true;
  if (databaseName_.isEmpty() || password_.isEmpty()) return false;
  platform_sql::registerSqlCipherDriver();
  // Added once and then reused for every user. Without a name it is Qt's default connection, and
  // adding it again would replace the one in use.
  if (!connection_.isValid())
    connection_ = QSqlDatabase::addDatabase(QLatin1String(platform_sql::kDriverName));
  connection_.setDatabaseName(databaseName_);
  connection_.setPassword(password_);
  connection_.setConnectOptions(createKey_ ? QLatin1String(platform_sql::kCreateKeyOption)
                                           : QString());
  // Cleared once the option is set, so a later reopening does not ask for key creation again.
  createKey_ = false;
  if (!connection_.open()) {
    KLOG(kLogError, "chat store not opened: %s",
         connection_.lastError().driverText().toUtf8().constData());
    return false;
  }
  // The cast relies on the connection having been added under this driver's name above.
  auto* driver = static_cast<platform_sql::SqlCipherDriver*>(connection_.driver());
  // A failure here does not fail the open; statements on the missing tables then fail and are
  // logged one by one.
  if (!driver->execScript(QString::fromLatin1(schemaSql())))
    KLOG(kLogError, "chat store tables not created");
  return true;
}

void DbUtil::saveMessages(const QString& userId, const YMessagePtr& m) {
  if (!open() || !m) return;
  QSqlQuery query(connection_);
  // Values are bound by position, 0 to 10 in the order of the column list, so a new column needs
  // its place in the list, the placeholders and the numbers together.
  query.prepare(
      "INSERT OR IGNORE INTO kestro_message (userId, roomId, actionId, msgId, clientMsgId, "
      "message, senderAvatar, senderName, time, fromId, send2Me) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  query.bindValue(0, userId);
  query.bindValue(1, QString::fromStdString(m->roomId));
  query.bindValue(2, static_cast<uint>(m->actionId));
  query.bindValue(3, static_cast<qulonglong>(m->msgId));
  query.bindValue(4, static_cast<qulonglong>(m->clientMsgId));
  query.bindValue(5, QString::fromStdString(m->message));
  query.bindValue(6, QString::fromStdString(m->senderAvatar));
  query.bindValue(7, QString::fromStdString(m->senderName));
  query.bindValue(8, static_cast<qulonglong>(m->time));
  query.bindValue(9, QString::fromStdString(m->fromId));
  // The recipients themselves are not stored, only whether there were any; loadMessages turns this
  // into send2Me and leaves toIds empty.
  query.bindValue(10, m->toIds.empty() ? 0 : 1);
  execLogged(query);
}

std::vector<YMessagePtr> DbUtil::loadMessages(const QString& userId, const QString& roomId) {
  std::vector<YMessagePtr> out;
  // The result is not needed: on a closed connection execLogged fails below and the list comes
  // back empty.
  open();
  QSqlQuery query(connection_);
  // Rows are read once from first to last, so Qt need not cache them. This has to be set before
  // the query runs.
  query.setForwardOnly(true);
  query.prepare(
      "SELECT userId, roomId, actionId, msgId, clientMsgId, message, senderAvatar, senderName, "
      "time, fromId, send2Me FROM kestro_message WHERE roomId = ? AND userId = ? "
      "ORDER BY time ASC");
  query.bindValue(0, roomId);
  query.bindValue(1, userId);
  if (!execLogged(query)) return out;
  while (query.next()) {
    // sendState is not a column, so reloaded messages have its default of 4, the confirmed state.
    auto m = std::make_shared<YMessage>();
    m->roomId = query.value(1).toString().toStdString();
    m->actionId = query.value(2).toUInt();
    m->msgId = query.value(3).toULongLong();
    m->clientMsgId = query.value(4).toULongLong();
    m->message = query.value(5).toString().toStdString();
    m->senderAvatar = query.value(6).toString().toStdString();
    m->senderName = query.value(7).toString().toStdString();
    m->time = query.value(8).toULongLong();
    m->fromId = query.value(9).toString().toStdString();
    m->send2Me = query.value(10).toLongLong() != 0;
    out.push_back(m);
  }
  return out;
}

void DbUtil::insertInfoRoom(const QString& userId, const QString& roomId, int actionIdChat,
                            const QString& scrollIdChat) {
  open();
  QSqlQuery query(connection_);
  // The schema has no unique index on this table, so a second call for the same room adds a second
  // row. updateInfoRoom therefore inserts only after its update matched nothing.
  query.prepare(
      "INSERT INTO kestro_info_room (userId, roomId, actionIdChat, scrollIdChat) "
      "VALUES (?, ?, ?, ?)");
  query.bindValue(0, userId);
  query.bindValue(1, roomId);
  query.bindValue(2, actionIdChat);
  query.bindValue(3, scrollIdChat);
  execLogged(query);
}

void DbUtil::updateInfoRoom(const QString& userId, const QString& roomId, int actionIdChat,
                            const QString& scrollIdChat) {
  open();
  QSqlQuery query(connection_);
  query.prepare(
      "UPDATE kestro_info_room SET actionIdChat = ?, scrollIdChat = ? "
      "WHERE roomId = ? AND userId = ?");
  query.bindValue(0, actionIdChat);
  query.bindValue(1, scrollIdChat);
  query.bindValue(2, roomId);
  query.bindValue(3, userId);
  if (!execLogged(query)) return;
  // SQLite counts a matched row even when its new values equal the old ones, so 0 means the row is
  // absent, not merely unchanged.
  if (query.numRowsAffected() == 0) {
    KLOG(kLogMain, "updateInfoRoom: no row for the room, inserting it");
    insertInfoRoom(userId, roomId, actionIdChat, scrollIdChat);
  }
}

bool DbUtil::loadInfoRoom(const QString& userId, const QString& roomId, int& actionIdChat,
                          QString& scrollIdChat) {
  open();
  QSqlQuery query(connection_);
  query.prepare(
      "SELECT roomId, scrollIdChat, actionIdChat FROM kestro_info_room "
      "WHERE roomId = ? AND userId = ?");
  query.bindValue(0, roomId);
  query.bindValue(1, userId);
  if (!execLogged(query)) return false;
  bool found = false;
  while (query.next()) {
    // The indexes follow the SELECT, where scrollIdChat comes before actionIdChat. With several
    // rows the last one read wins; with none, both output arguments keep the caller's values.
    actionIdChat = static_cast<int>(query.value(2).toUInt());
    scrollIdChat = query.value(1).toString();
    found = true;
  }
  return found;
}

void DbUtil::close() {
  // Name and key are kept, so the next statement reopens the same store.
  if (connection_.isOpen()) connection_.close();
}

}  // namespace kestro_native
