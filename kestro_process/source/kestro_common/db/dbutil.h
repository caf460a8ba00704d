// The meeting process's encrypted chat store: one SQLCipher database per chat-client user, its
// messages and each room's chat paging state. Used on the GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QSqlDatabase>
#include <QString>

#include "kestro_process/source/kestro_common/data/ymessage.h"

namespace kestro_native {

constexpr const char* chatStoreFileName = "kestro_db.db";
constexpr const char* chatMessageTable = "kestro_message";
constexpr const char* chatInfoRoomTable = "kestro_info_room";
// The setting that carries the store's pass phrase (33 printable ASCII characters).
constexpr const char* chatStorePassPhraseVariable = "KESTRO_CHAT_STORE_PASSPHRASE";

// Qt's application-data location followed by "/Kestro", created with its "/database" folder.
std::string appDataFolder();

class DbUtil {
 public:
  static constexpr int kPassPhraseLength = 33;

  static DbUtil& instance();

  // The statements that create both tables and the message index when missing; every open runs
  // them, so a store that lacks its tables (no template) still works.
  static const char* schemaSql();

  // Prepares a user's store: the folder, the template copy and the key. Another user's open
  // connection is closed first (its statements would otherwise land in the other user's store). An empty id, or one that is not a single folder name, is
  // refused: later statements then fail.
  void openUserDatabase(const std::string& userId);
  // Inserts one message; an identical row already stored is not added again (a message that comes
  // back with a catch-up or a page would otherwise be stored, and reloaded, twice).
  void saveMessages(const QString& userId, const YMessagePtr& message);
  // The room's messages, oldest first.
  std::vector<YMessagePtr> loadMessages(const QString& userId, const QString& roomId);
  void insertInfoRoom(const QString& userId, const QString& roomId, int actionIdChat,
                      const QString& scrollIdChat);
  // Updates the room's paging row, inserting it when there is none (the room's paging state would
  // otherwise be lost); it opens the store first like every other statement.
  void updateInfoRoom(const QString& userId, const QString& roomId, int actionIdChat,
                      const QString& scrollIdChat);
  bool loadInfoRoom(const QString& userId, const QString& roomId, int& actionIdChat,
                    QString& scrollIdChat);
  void close();

  // Reads the KESTRO_CHAT_STORE_PASSPHRASE setting and removes it from the environment, so no
  // program this process starts (the URL opener, a helper) inherits it. The process entry calls it
  // before any thread exists; otherwise the first use of the pass phrase does.
  static void takePassPhraseSetting();
  // The store's pass phrase: the one set here, else the KESTRO_CHAT_STORE_PASSPHRASE setting, else
  // a random per-installation value kept in "<data folder>/database/store_passphrase" (owner
  // read/write only). A malformed setting is reported and gives no pass phrase: the store is not
  // opened rather than keyed with another value.
  // Test seam: replaces the cached pass phrase; empty makes the next use take the setting from the
  // environment, or read the file, again (the chat store tests switch between them).
  void setPassPhrase(const std::string& passPhrase);
  std::string passPhrase();
  // Test seam: where the template is taken from, the program's folder unless set (tests point it
  // at a missing folder to run without one).
  void setTemplateFolder(const QString& folder) { templateFolder_ = folder; }

  // The key text handed to the driver for a user: a raw key, x'<64 hex digits>' of the whole
  // digest. The digest taken as text up to its first zero byte, or with bytes that are no valid
  // text, would give a short or even empty key.
  std::string keyFor(const std::string& userId);

  // Test seam: the open store's file, whether it is open, and whether its next open creates the
  // key (read by the chat store tests).
  const QString& databaseName() const { return databaseName_; }
  bool isOpen() const { return connection_.isOpen(); }
  bool createKeyPending() const { return createKey_; }

 private:
  DbUtil() = default;
  bool open();
  void copyTemplate(const QString& path, const QString& fileName);

  QSqlDatabase connection_;
  QString databaseName_;
  QString password_;
  bool createKey_ = false;
  std::string passPhrase_;
  QString templateFolder_;
};

}  // namespace kestro_native
