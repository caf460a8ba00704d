// Saving and loading chat messages through the chat store (Qt SQL over the SQLITECIPHER
// driver), beside the same statements run through libsqlcipher directly in the same run.
// Goal: the store within 1.5x of the direct calls. The store's console lines (its errors; a
// statement that ran is only traced to the log file) go to <work folder>/kestro_chat_store_bench.log;
// the figures stay on the terminal.
//
//   kestro_chat_store_bench [messages, default 10000] [work folder, default $TMPDIR or /tmp]
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "kestro_process/source/kestro_common/db/dbutil.h"

namespace {

using Clock = std::chrono::steady_clock;
using kestro_native::DbUtil;
using kestro_native::YMessage;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void die(const char* what) {
  fprintf(stderr, "bench: %s\n", what);
  exit(1);
}

// A load is tens of milliseconds: one run is mostly noise, so each load runs several times and the
// median counts.
template <typename Load>
double medianMs(Load load) {
  constexpr int kRuns = 15;
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    load();
    times.push_back(msSince(start));
  }
  std::sort(times.begin(), times.end());
  return times[kRuns / 2];
}

YMessage makeMessage(int i) {
  YMessage m;
  m.roomId = "bench-room";
  m.message = "message number " + std::to_string(i) + " with a few more words of text";
  m.senderAvatar = "https://avatars.example/u" + std::to_string(i % 17);
  m.senderName = "Sender " + std::to_string(i % 17);
  m.fromId = "user" + std::to_string(i % 17);
  m.msgId = 1000000 + i;
  m.clientMsgId = 1700000000000ull + i;
  m.time = 1700000000000ull + i;
  m.actionId = i;
  return m;
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
}

// The store's load statement, read row by row into the list of messages the store returns.
int directLoad(sqlite3* db) {
  std::vector<kestro_native::YMessagePtr> out;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT userId, roomId, actionId, msgId, clientMsgId, message, senderAvatar, "
                     "senderName, time, fromId, send2Me FROM kestro_message WHERE roomId = ? AND "
                     "userId = ? ORDER BY time ASC",
                     -1, &s, nullptr);
  sqlite3_bind_text(s, 1, "bench-room", -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 2, "bench-user", -1, SQLITE_TRANSIENT);
  while (sqlite3_step(s) == SQLITE_ROW) {
    auto p = std::make_shared<YMessage>();
    YMessage& m = *p;
    m.roomId = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    m.actionId = static_cast<uint32_t>(sqlite3_column_int64(s, 2));
    m.msgId = static_cast<uint64_t>(sqlite3_column_int64(s, 3));
    m.clientMsgId = static_cast<uint64_t>(sqlite3_column_int64(s, 4));
    m.message = reinterpret_cast<const char*>(sqlite3_column_text(s, 5));
    m.senderAvatar = reinterpret_cast<const char*>(sqlite3_column_text(s, 6));
    m.senderName = reinterpret_cast<const char*>(sqlite3_column_text(s, 7));
    m.time = static_cast<uint64_t>(sqlite3_column_int64(s, 8));
    m.fromId = reinterpret_cast<const char*>(sqlite3_column_text(s, 9));
    m.send2Me = sqlite3_column_int64(s, 10) != 0;
    out.push_back(std::move(p));
  }
  sqlite3_finalize(s);
  return static_cast<int>(out.size());
}

// The store's statements, each prepared, bound and run as the store does it.
void directRun(const std::string& path, const std::string& key, int count, double& saveMs,
               double& loadMs) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("open");
  sqlite3_key(db, key.data(), static_cast<int>(key.size()));
  exec(db, DbUtil::schemaSql());
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    YMessage m = makeMessage(i);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT OR IGNORE INTO kestro_message (userId, roomId, actionId, msgId, "
                       "clientMsgId, message, senderAvatar, senderName, time, fromId, send2Me) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &s, nullptr);
    sqlite3_bind_text(s, 1, "bench-user", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, m.roomId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 3, m.actionId);
    sqlite3_bind_int64(s, 4, static_cast<sqlite3_int64>(m.msgId));
    sqlite3_bind_int64(s, 5, static_cast<sqlite3_int64>(m.clientMsgId));
    sqlite3_bind_text(s, 6, m.message.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 7, m.senderAvatar.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 8, m.senderName.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 9, static_cast<sqlite3_int64>(m.time));
    sqlite3_bind_text(s, 10, m.fromId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 11, 0);
    if (sqlite3_step(s) != SQLITE_DONE) die(sqlite3_errmsg(db));
    sqlite3_finalize(s);
  }
  saveMs = msSince(start);
  loadMs = medianMs([&] {
    if (directLoad(db) != count) die("direct load count");
  });
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? atoi(argv[1]) : 10000;
  std::string base = argc > 2 ? argv[2] : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
  QString work = QString::fromStdString(base) + "/kestro_chat_store_bench";
  QDir(work).removeRecursively();
  QDir().mkpath(work);
  setenv("XDG_DATA_HOME", work.toUtf8().constData(), 1);
  QCoreApplication app(argc, argv);
  FILE* out = fdopen(dup(fileno(stdout)), "w");
  const std::string logPath = base + "/kestro_chat_store_bench.log";
  if (!out || !freopen(logPath.c_str(), "w", stdout)) die("log file");

  DbUtil& store = DbUtil::instance();
  store.setTemplateFolder(work + "/none");  // no template: the store creates its tables
  store.openUserDatabase("bench-user");
  auto start = Clock::now();
  for (int i = 0; i < count; ++i)
    store.saveMessages("bench-user", std::make_shared<YMessage>(makeMessage(i)));
  double storeSave = msSince(start);
  double storeLoad = medianMs([&] {
    if (static_cast<int>(store.loadMessages("bench-user", "bench-room").size()) != count)
      die("store load count");
  });
  store.close();

  double directSave = 0, directLoad = 0;
  directRun((work + "/direct.db").toStdString(), store.keyFor("bench-user"), count, directSave,
            directLoad);

  fflush(stdout);
  fprintf(out, "messages: %d (store log: %s)\n", count, logPath.c_str());
  fprintf(out, "store  save %9.1f ms  load %8.1f ms\n", storeSave, storeLoad);
  fprintf(out, "direct save %9.1f ms  load %8.1f ms\n", directSave, directLoad);
  double ratio = (storeSave + storeLoad) / (directSave + directLoad);
  fprintf(out, "ratio store/direct: %.2f (goal <= 1.5), load %.2f\n", ratio,
          storeLoad / directLoad);
  fclose(out);
  QDir(work).removeRecursively();
  return 0;
}
