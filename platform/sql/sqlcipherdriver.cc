/*
 * Carries Qt SQL queries to SQLCipher through two cooperating classes, one for the connection and
 * one per query. open() first encrypts a plaintext file if asked, then opens the file, sets the
 * key and reads the schema to test it. A result compiles its text in prepare(), then exec() binds
 * the values and takes the first step, and the fetch methods step on from there. Both sides share
 * the driver's set of live results, which lets close() release their statements before the
 * connection goes.
 */
#include "platform/sql/sqlcipherdriver.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QStringList>
#include <QVector>
#include <mutex>

namespace platform_sql {

namespace {

// With a connection the detail is its latest message, so call this before another SQLite call or a
// close replaces it. Without one, only the general text for rc is available. The native error code
// is rc as decimal text, so SQLITE_BUSY becomes "5".
QSqlError makeError(sqlite3* db, const QString& text, QSqlError::ErrorType type, int rc) {
  const char* detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return QSqlError(text, QString::fromUtf8(detail), type, QString::number(rc));
}

// A missing, unreadable or shorter file gives false, so a database that does not exist yet is
// never sent to encryption. An encrypted file gives false too, because SQLCipher puts a random
// salt where this header would be.
bool isPlaintextSqlite(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  static const char kHeader[] = "SQLite format 3";  // 16 bytes with its NUL
  return file.read(16) == QByteArray(kHeader, 16);
}

// A database file this driver makes is readable by its owner only; SQLite gives its journals
// the same mode. An existing file is left as it is.
void createOwnerOnly(const QString& path) {
  // An empty name, ":memory:" and URI names are not plain paths, and creating a file under such a
  // name would leave a stray one on disk.
  if (path.isEmpty() || path.startsWith(QLatin1Char(':')) || path.startsWith(QLatin1String("file:")))
    return;
  // O_EXCL makes the call fail when the file exists, which leaves its mode and content alone. The
  // new file is empty, and SQLite accepts an empty file as a new database.
  int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

// ------------------------------------------------------------------ driver

SqlCipherDriver::SqlCipherDriver(QObject* parent) : QSqlDriver(parent) {}

SqlCipherDriver::~SqlCipherDriver() { close(); }

// Qt rewrites named placeholders to positional ones because NamedPlaceholders is not reported, and
// exec() relies on that when it binds by index. Transactions is not reported either, so
// QSqlDatabase::transaction() returns false.
bool SqlCipherDriver::hasFeature(DriverFeature feature) const {
  switch (feature) {
    case PreparedQueries:
    case PositionalPlaceholders:
    case Unicode:
    case BLOB:
    case FinishQuery:
    case LowPrecisionNumbers:
      return true;
    default:
      return false;
  }
}

// Reads the code and message from db_, so callers run it before they close the handle. The
// constant false lets a caller return the call itself.
bool SqlCipherDriver::fail(const QString& text, QSqlError::ErrorType type) {
  int rc = db_ ? sqlite3_errcode(db_) : SQLITE_ERROR;
  setLastError(makeError(db_, text, type, rc));
  return false;
}

// Copies the plaintext database into an encrypted file beside it, then puts that file in its
// place. The original is not touched until the export and the detach have both succeeded.
bool SqlCipherDriver::encryptPlaintextFile(const QString& path, const QByteArray& key) {
  const QString target = path + ".encrypting";
  // A leftover from an interrupted run must go first: the export needs an empty target, and
  // createOwnerOnly() would keep the old file's mode.
  QFile::remove(target);
  createOwnerOnly(target);
  sqlite3* plain = nullptr;
  // The attached target is created by this connection, so it needs the create flag.
  int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &plain,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  bool ok = rc == SQLITE_OK;
  if (ok) {
    sqlite3_stmt* attach = nullptr;
    // Path and key are bound as parameters, so a quote in either cannot break the statement.
    ok = sqlite3_prepare_v2(plain, "ATTACH DATABASE ?1 AS encrypted KEY ?2", -1, &attach,
                            nullptr) == SQLITE_OK;
    if (ok) {
      QByteArray targetName = QFile::encodeName(target);
      sqlite3_bind_text(attach, 1, targetName.constData(), targetName.size(), SQLITE_TRANSIENT);
      sqlite3_bind_text(attach, 2, key.constData(), key.size(), SQLITE_TRANSIENT);
      ok = sqlite3_step(attach) == SQLITE_DONE;
    }
    // Finalizing a null statement does nothing, so a failed prepare may pass through here too.
    sqlite3_finalize(attach);
  }
  if (ok) {
    // sqlcipher_export copies schema and data into the attached database. The detach closes the
    // target, so the finished file can be renamed.
    ok = sqlite3_exec(plain, "SELECT sqlcipher_export('encrypted'); DETACH DATABASE encrypted;",
                      nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  if (!ok) {
    // Must come before the close below, since the message belongs to this connection.
    setLastError(makeError(plain, QStringLiteral("Unable to encrypt the database file"),
                           QSqlError::ConnectionError, plain ? sqlite3_errcode(plain) : rc));
  }
  sqlite3_close_v2(plain);
  if (!ok) {
    QFile::remove(target);
    return false;
  }
  QFile::remove(path);
  if (!QFile::rename(target, path)) {
    setLastError(QSqlError(QStringLiteral("Unable to replace the database file"), QString(),
                           QSqlError::ConnectionError));
    return false;
  }
  return true;
}

bool SqlCipherDriver::open(const QString& db, const QString&, const QString& password,
                           const QString&, int, const QString& connOpts) {
  if (isOpen()) close();
  const QByteArray key = password.toUtf8();
  // The option has to match a whole entry between semicolons; other entries are ignored.
  const bool createKey = connOpts.split(QLatin1Char(';'), Qt::SkipEmptyParts)
                             .contains(QLatin1String(kCreateKeyOption));
  // The tests run from left to right, so a file is converted only when the option is set, a key is
  // given and the header is plaintext. On failure lastError is already set by the conversion.
  if (createKey && !key.isEmpty() && isPlaintextSqlite(db) && !encryptPlaintextFile(db, key)) {
    setOpenError(true);
    return false;
  }
  // Comes after the conversion, which may have put a new file at this path.
  createOwnerOnly(db);
  int rc = sqlite3_open_v2(QFile::encodeName(db).constData(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite usually hands out a handle even when opening fails. It supplies the error text and
  // still has to be closed.
  if (rc != SQLITE_OK) {
    fail(QStringLiteral("Error opening database"), QSqlError::ConnectionError);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    setOpenError(true);
    return false;
  }
  // Without a wait, a write that meets another reader's lock (a backup, a shell) fails at once
  // and its rows are lost.
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // The key has to be set before the first read of the file. This call does not test it; the query
  // below does. With an empty password the file is opened as ordinary SQLite.
  if (!key.isEmpty()) sqlite3_key(db_, key.constData(), key.size());
  // Reading the schema proves the key: a wrong key or a file of another kind fails here.
  rc = sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    fail(QStringLiteral("Error opening database"), QSqlError::ConnectionError);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    setOpenError(true);
    return false;
  }
  setOpen(true);
  setOpenError(false);
  return true;
}

void SqlCipherDriver::close() {
  // An unfinalized statement would keep the connection alive after sqlite3_close_v2, and with it
  // the file. The result objects themselves are not deleted here; they just lose their statement.
  for (SqlCipherResult* result : results_) result->finalize();
  results_.clear();
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  // open() and the destructor call this too, possibly with nothing open, so Qt's state changes
  // only if it was open.
  if (isOpen()) {
    setOpen(false);
    setOpenError(false);
  }
}

QSqlResult* SqlCipherDriver::createResult() const { return new SqlCipherResult(this); }

// SQLite stops at the first statement that fails. Those before it keep their effect unless the
// script opened a transaction around them.
bool SqlCipherDriver::execScript(const QString& sql) {
  if (!db_) return fail(QStringLiteral("Database not open"), QSqlError::ConnectionError);
  if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(QStringLiteral("Unable to execute statement"), QSqlError::StatementError);
  return true;
}

// The variant holds a void*, so read it with value<void*>(). It is a null pointer while the
// connection is closed.
QVariant SqlCipherDriver::handle() const { return QVariant::fromValue<void*>(db_); }

// ------------------------------------------------------------------ result

SqlCipherResult::SqlCipherResult(const SqlCipherDriver* driver) : QSqlResult(driver) {
  // Enrols the result so that the driver's close() can reach its statement. The set is mutable
  // because Qt passes the driver as const.
  driver->results_.insert(this);
}

SqlCipherResult::~SqlCipherResult() {
  if (auto* d = static_cast<const SqlCipherDriver*>(driver())) d->results_.remove(this);
  finalize();
}

// May run repeatedly: by prepare(), by the driver's close() and by the destructor. Clearing the
// pointer prevents a double release and makes later calls see that there is no statement.
void SqlCipherResult::finalize() {
  if (stmt_) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  rowPending_ = false;
}

// Null when the driver is gone or its connection is closed; prepare() turns that into an error.
sqlite3* SqlCipherResult::db() const {
  auto* d = static_cast<const SqlCipherDriver*>(driver());
  return d ? d->connection() : nullptr;
}

bool SqlCipherResult::stepError(int rc) {
  setLastError(makeError(db(), QStringLiteral("Unable to fetch row"),
                         QSqlError::StatementError, rc));
  rowPending_ = false;
  return false;
}

bool SqlCipherResult::reset(const QString& query) { return prepare(query) && exec(); }

// Drops the previous statement and position first, so a failure leaves no old rows to fetch. Only
// the first statement in the text is compiled; use execScript() for several.
bool SqlCipherResult::prepare(const QString& query) {
  finalize();
  setActive(false);
  setAt(QSql::BeforeFirstRow);
  sqlite3* connection = db();
  if (!connection) {
    setLastError(QSqlError(QStringLiteral("Database not open"), QString(),
                           QSqlError::ConnectionError));
    return false;
  }
  const QByteArray text = query.toUtf8();
  int rc = sqlite3_prepare_v2(connection, text.constData(), text.size(), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    setLastError(makeError(connection, QStringLiteral("Unable to execute statement"),
                           QSqlError::StatementError, rc));
    finalize();
    return false;
  }
  // SQLite reports success with a null statement here, so the code above does not catch it.
  if (!stmt_) {  // only white space or a comment
    setLastError(QSqlError(QStringLiteral("Unable to execute statement"),
                           QStringLiteral("No query"), QSqlError::StatementError));
    return false;
  }
  return true;
}

bool SqlCipherResult::exec() {
  if (!stmt_) {
    setLastError(QSqlError(QStringLiteral("Unable to execute statement"),
                           QStringLiteral("No prepared statement"), QSqlError::StatementError));
    return false;
  }
  // A statement that has been stepped must be reset before it can be bound again. Reset keeps old
  // bindings, so they are cleared separately and an unbound parameter reads as NULL.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  setAt(QSql::BeforeFirstRow);
  const QVector<QVariant> values = boundValues();
  // Only a surplus of values is refused. With three placeholders and two values, the third stays
  // NULL.
  if (values.size() > sqlite3_bind_parameter_count(stmt_)) {
    setLastError(QSqlError(QStringLiteral("Unable to bind parameters"),
                           QStringLiteral("Parameter count mismatch"),
                           QSqlError::StatementError));
    return false;
  }
  for (int i = 0; i < values.size(); ++i) {
    const QVariant& v = values[i];
    // SQLite numbers parameters from 1, Qt's list from 0.
    const int index = i + 1;
    int rc = SQLITE_OK;
    if (v.isNull()) {
      rc = sqlite3_bind_null(stmt_, index);
    } else {
      switch (static_cast<QMetaType::Type>(v.type())) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULong:
          rc = sqlite3_bind_int64(stmt_, index, v.toLongLong());
          break;
        case QMetaType::ULongLong:
          // Stored as the same 64 bits; read back with toULongLong.
          rc = sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(v.toULongLong()));
          break;
        case QMetaType::Double:
        case QMetaType::Float:
          rc = sqlite3_bind_double(stmt_, index, v.toDouble());
          break;
        case QMetaType::QByteArray: {
          const QByteArray bytes = v.toByteArray();
          // SQLITE_TRANSIENT makes SQLite take its own copy; the local array is gone before the
          // statement is stepped.
          rc = sqlite3_bind_blob(stmt_, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
          break;
        }
        // Strings land here, as do types without a case of their own, such as dates, which are
        // stored as their text form.
        default: {
          const QByteArray text = v.toString().toUtf8();
          rc = sqlite3_bind_text(stmt_, index, text.constData(), text.size(), SQLITE_TRANSIENT);
          break;
        }
      }
    }
    if (rc != SQLITE_OK) {
      setLastError(makeError(db(), QStringLiteral("Unable to bind parameters"),
                             QSqlError::StatementError, rc));
      return false;
    }
  }
  // The first step happens here, so a write takes effect in exec() without any fetch. If it yields
  // a row, rowPending_ keeps that row for fetchFirst(); stepping again there would lose it.
  int rc = sqlite3_step(stmt_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    setLastError(makeError(db(), QStringLiteral("Unable to execute statement"),
                           QSqlError::StatementError, rc));
    sqlite3_reset(stmt_);
    setActive(false);
    return false;
  }
  rowPending_ = rc == SQLITE_ROW;
  changes_ = sqlite3_changes(db());
  columns_ = sqlite3_column_count(stmt_);
  // A statement with no result columns, such as a plain INSERT, is not a select to Qt.
  setSelect(columns_ > 0);
  setLastError(QSqlError());
  setActive(true);
  return true;
}

// Takes the row exec() already stepped to, without another step. It works once per exec(), and
// gives false for an empty result.
bool SqlCipherResult::fetchFirst() {
  if (at() != QSql::BeforeFirstRow || !rowPending_) return false;
  rowPending_ = false;
  setAt(0);
  return true;
}

// With three rows, exec() stands on the first, fetchFirst() makes it position 0, and two steps
// here give 1 and 2. The next step returns SQLITE_DONE and sets AfterLastRow.
bool SqlCipherResult::fetchNext() {
  if (!stmt_) return false;
  if (at() == QSql::BeforeFirstRow) return fetchFirst();
  // After the last row another step would make SQLite run the statement again from the start.
  if (at() < 0) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    setAt(at() + 1);
    return true;
  }
  if (rc != SQLITE_DONE) return stepError(rc);
  setAt(QSql::AfterLastRow);
  return false;
}

// Accepts just the first row from the start position or the row after the current one: from row 2,
// index 3 works and index 5 fails.
bool SqlCipherResult::fetch(int index) {
  if (index == 0 && at() == QSql::BeforeFirstRow) return fetchFirst();
  if (at() >= 0 && index == at() + 1) return fetchNext();
  return false;  // rows are read forward only
}

bool SqlCipherResult::fetchLast() {
  while (fetchNext()) {
  }
  return false;
}

// The value's type comes from the stored cell, not the declared column, so one column can give
// different types from row to row.
QVariant SqlCipherResult::data(int field) {
  if (!stmt_ || at() < 0 || field < 0 || field >= columns_) return QVariant();
  switch (sqlite3_column_type(stmt_, field)) {
    case SQLITE_INTEGER:
      return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt_, field)));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(stmt_, field));
    case SQLITE_BLOB:
      return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, field)),
                                 sqlite3_column_bytes(stmt_, field)));
    case SQLITE_NULL:
      // A null variant of string type: isNull() is true and toString() is empty.
      return QVariant(QVariant::String);
    default:
      return QVariant(QString::fromUtf8(
          reinterpret_cast<const char*>(sqlite3_column_text(stmt_, field)),
          sqlite3_column_bytes(stmt_, field)));
  }
}

bool SqlCipherResult::isNull(int field) {
  if (!stmt_ || at() < 0 || field < 0 || field >= columns_) return true;
  return sqlite3_column_type(stmt_, field) == SQLITE_NULL;
}

// Names come from the compiled statement, so they are available before a row is fetched.
QSqlRecord SqlCipherResult::record() const {
  QSqlRecord rec;
  if (!stmt_) return rec;
  for (int i = 0; i < sqlite3_column_count(stmt_); ++i)
    rec.append(QSqlField(QString::fromUtf8(sqlite3_column_name(stmt_, i))));
  return rec;
}

// The reset ends the read and frees its lock, while the compiled statement stays ready for another
// exec().
void SqlCipherResult::detachFromResultSet() {
  if (stmt_) sqlite3_reset(stmt_);
  rowPending_ = false;
}

QVariant SqlCipherResult::handle() const { return QVariant::fromValue<void*>(stmt_); }

// Qt 5 never deletes registered creators; this pointer keeps the one creator reachable for the
// life of the process.
QSqlDriverCreatorBase* sqlCipherDriverCreator = nullptr;

void registerSqlCipherDriver() {
  static std::once_flag once;
  // Callers that arrive during the first registration wait until it is finished.
  std::call_once(once, [] {
    sqlCipherDriverCreator = new QSqlDriverCreator<SqlCipherDriver>();
    QSqlDatabase::registerSqlDriver(QLatin1String(kDriverName), sqlCipherDriverCreator);
  });
}

}  // namespace platform_sql
