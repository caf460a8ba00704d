// The process-wide hub of UI signals, used on the GUI thread.
#pragma once

#include <QObject>
#include <QString>

namespace kestro_native {

class SignalSender : public QObject {
  Q_OBJECT

 public:
  // Created on first use, never destroyed.
  static SignalSender* instance();

 signals:
  void actionTimeoutRaiseHand(QString userId);
  void actionNetworkChanged(bool good);
  void actionNewMessage();

 private:
  SignalSender() = default;
};

}  // namespace kestro_native
