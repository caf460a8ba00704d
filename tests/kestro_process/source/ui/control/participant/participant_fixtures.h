// The participant panel's and the invite popup's parts the lists talk to.
#pragma once

#include <QMouseEvent>
#include <QObject>
#include <QPoint>

#include <cstdint>
#include <string>
#include <vector>

#include "kestro_process/source/ui/control/participant/contactlist.h"

namespace kestro_native {

class MenuOwner : public QObject {
  Q_OBJECT
 public:
  struct Call {
    uint32_t id;
    bool mic;
    bool camera;
  };
  std::vector<Call> calls;

 public slots:
  void showContextMenu(uint32_t userId, QPoint, bool audioOn, bool videoOn) { calls.push_back({userId, audioOn, videoOn}); }
};

class FakeContactRow : public ContactRowView {
  Q_OBJECT
 public:
  FakeContactRow() { setFixedHeight(56); }
  void setUserId(const QString& id) override { userId = id; }
  void setName(const QString& n) override { name = n; }
  void setAvatarUrl(const QString& url, bool load) override {
    avatar = url;
    loaded = load;
  }
  void setSelected(bool on) override { selected = on; }
  void clearAvatar() override { avatar.clear(); }
  void loadAvatar() override { loaded = true; }

  QString userId, name, avatar;
  bool loaded = false;
  bool selected = false;

 protected:
  void mouseReleaseEvent(QMouseEvent*) override { emit onSelect(!selected, userId); }
};

}  // namespace kestro_native
