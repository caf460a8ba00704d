// Writes the empty chat store template: kestro_db_template <path>.
#include <sqlite3.h>

#include <cstdio>

#include "kestro_process/source/kestro_common/db/dbutil.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <template path>\n", argv[0]);
    return 2;
  }
  // The result is ignored because there may be no earlier file. Removing one first makes the
  // schema run on a new database, not on old tables.
  remove(argv[1]);
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
    fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  char* error = nullptr;
  int rc = sqlite3_exec(db, kestro_native::DbUtil::schemaSql(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) fprintf(stderr, "schema failed: %s\n", error ? error : "");
  // Freeing null does nothing, so success needs no check.
  sqlite3_free(error);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}
