// The reading thread: reads one command line from standard input per request and hands it to the parser.
// The screenshot tool's channel reuses it with its own handling of a line.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

class QThread;

class ObjectListenManager : public QObject {
  Q_OBJECT
 public:
  static ObjectListenManager* instance();
  // Lines longer than this are read to their end and dropped.
  static constexpr size_t kMaxLineBytes = 8 * 1024 * 1024;

  // Queues one read on the reading thread (also when called on it, so that the stack never grows).
  void requestLine();

  // How long the application object's end waits for the reading thread.
  static constexpr int kStopWaitMs = 2000;

  // Reads one line from the descriptor into `line` (newline dropped), keeping read-ahead bytes in `pending`.
  // False at end of input, on a read error or once `wakeFd` (when given) becomes readable; an over-long line
  // sets `tooLong` and leaves `line` empty.
  // (Plain read(2): a thread blocked in stdio would hold the stream's lock that exit() needs.)
  static bool readLine(int fd, std::string& pending, std::string& line, bool& tooLong, int wakeFd = -1);

 public slots:
  void run();

 protected:
  ObjectListenManager();
  // What becomes of a line read, of an over-long line dropped and of the end of input. The
  // capture tool's own: its command parser, and the next read when the parser asks for it.
  virtual void handleLine(std::string& line);
  virtual void handleTooLong();
  virtual void handleEnd();

 private:
  // Ends the reading thread: a read under way is given up, queued requests are dropped, and the call returns
  // once the thread has finished (at most kStopWaitMs).
  void stop();
  // Stops every started reader; runs when the application object is destroyed, before any of it goes.
  static void stopStartedReaders();

  QThread* thread_;
  // Readable once stop() has been called: wakes a read that waits for input.
  const int wakeFd_;
  std::atomic<bool> stopping_{false};
  std::once_flag started_;
  std::string pending_;
  bool ended_ = false;
};

// ObjectListenManager::instance()->requestLine().
void listenNext();
