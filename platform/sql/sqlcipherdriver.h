// Qt SQL driver "SQLITECIPHER": SQLite files encrypted by SQLCipher. The password is handed to
// SQLCipher as the key text (a text of the form x'<64 hex digits>' is a raw 256-bit key). With
// the connect option "QSQLITE_CREATE_KEY" a plaintext SQLite file is encrypted with that key
// first; without it a file the key does not open fails with an error. A statement that finds the
// file locked by another connection waits for it up to kBusyTimeoutMs before it fails.
#pragma once

#include <QSet>
#include <QSqlError>
#include <QSqlDriver>
#include <QSqlResult>

struct sqlite3;
struct sqlite3_stmt;
class QSqlDriverCreatorBase;

namespace platform_sql {

constexpr const char* kDriverName = "SQLITECIPHER";
constexpr const char* kCreateKeyOption = "QSQLITE_CREATE_KEY";
constexpr int kBusyTimeoutMs = 5000;

class SqlCipherResult;

class SqlCipherDriver : public QSqlDriver {
 public:
  explicit SqlCipherDriver(QObject* parent = nullptr);
  ~SqlCipherDriver() override;

  // Called by Qt SQL when a query is prepared and run.
  bool hasFeature(DriverFeature feature) const override;
  bool open(const QString& db, const QString& user, const QString& password, const QString& host,
            int port, const QString& connOpts) override;
  void close() override;
  // Called by Qt SQL for every query made on the connection.
  QSqlResult* createResult() const override;
  QVariant handle() const override;

  sqlite3* connection() const { return db_; }
  // Runs statement text without results (several statements allowed); false with lastError set.
  bool execScript(const QString& sql);

 private:
  friend class SqlCipherResult;
  bool fail(const QString& text, QSqlError::ErrorType type);
  bool encryptPlaintextFile(const QString& path, const QByteArray& key);

  sqlite3* db_ = nullptr;
  mutable QSet<SqlCipherResult*> results_;
};

class SqlCipherResult : public QSqlResult {
 public:
  explicit SqlCipherResult(const SqlCipherDriver* driver);
  ~SqlCipherResult() override;

  // Releases the statement (the connection is closing).
  void finalize();

 protected:
  QVariant data(int field) override;
  bool isNull(int field) override;
  bool reset(const QString& query) override;
  bool prepare(const QString& query) override;
  bool exec() override;
  bool fetch(int index) override;
  bool fetchFirst() override;
  // Called by Qt SQL (QSqlQuery::last); a pure operation of QSqlResult.
  bool fetchLast() override;
  bool fetchNext() override;
  int size() override { return -1; }
  int numRowsAffected() override { return changes_; }
  QSqlRecord record() const override;
  // Called by Qt SQL when a query is finished or run again.
  void detachFromResultSet() override;
  QVariant handle() const override;

 private:
  bool stepError(int rc);
  sqlite3* db() const;

  sqlite3_stmt* stmt_ = nullptr;
  bool rowPending_ = false;  // the statement stands on a row not yet fetched
  int columns_ = 0;          // the prepared statement's column count
  int changes_ = -1;
};

// Registers the driver with Qt SQL under kDriverName; safe to call more than once.
void registerSqlCipherDriver();
extern QSqlDriverCreatorBase* sqlCipherDriverCreator;

}  // namespace platform_sql
