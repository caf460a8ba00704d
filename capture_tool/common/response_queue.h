// The capture tool's only way to send a message to the chat client: framed replies on standard output, one
// unacknowledged at a time.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <mutex>

class ResponseQueue {
 public:
  static ResponseQueue* instance();

  // Queues {"cmd": cmd, "data": data} and writes it when nothing is in flight. Any thread.
  void push(const QString& cmd, const QString& data);
  // As push, unless the newest message still waiting (not yet written) is the same one: a notice repeated while
  // the chat client reads nothing stays one notice instead of piling up.
  void pushUnlessWaiting(const QString& cmd, const QString& data);
  // The chat client's "orlix:recvAck": releases the next queued message.
  void onRecvAck();
  // An unframed line (text, newline, flush) written under the queue's lock, so it never falls inside a framed one.
  void writeRawLine(const QString& text);

  // Test seam: where the lines go (standard output by default).
  void setOutput(FILE* out);
  // Test seam: how many replies wait for their turn.
  int pendingCount() const;
  // Test seam: whether a reply waits for its acknowledgement.
  bool inFlight() const;

 private:
  ResponseQueue() = default;
  void sendNextLocked();

  mutable std::mutex mutex_;
  QStringList queue_;
  bool inFlight_ = false;
  int counter_ = 0;
  FILE* out_ = stdout;
};

// "w=%1#h=%2", a negative value written as 0.
QString sizeText(int w, int h);
// Pushes "cap:acceptScrs" with the size text.
void sendAcceptScrs(int w, int h);
// Writes the text, a newline and flushes, under the reply queue's lock.
void writeStdoutLine(const QString& text);
