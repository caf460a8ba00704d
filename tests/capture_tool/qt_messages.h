// Collects the lines written to Qt's debug output while it lives (the capture tool's logger writes its console
// lines there).
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace orlixcap_test {

class QtMessages {
 public:
  QtMessages() {
    current() = this;
    previous_ = qInstallMessageHandler(&QtMessages::handle);
  }
  ~QtMessages() {
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  QtMessages(const QtMessages&) = delete;
  QtMessages& operator=(const QtMessages&) = delete;

  const QStringList& lines() const { return lines_; }
  // The lines that contain `part`.
  QStringList containing(const QString& part) const { return lines_.filter(part); }

 private:
  static QtMessages*& current() {
    static QtMessages* messages = nullptr;
    return messages;
  }
  static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (current()) current()->lines_ << message;
  }
  QtMessageHandler previous_ = nullptr;
  QStringList lines_;
};

}  // namespace orlixcap_test
