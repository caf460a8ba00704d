// Idle list-row widgets kept for reuse, one pool per row kind, each divided by list-box id, and
// the way from a participant id to the main window's tile.
#pragma once

#include <QList>
#include <QMap>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

namespace kestro_native {

class ParticipantUI;
using ParticipantMap = std::map<int, std::shared_ptr<ParticipantUI>>;

class UiWidgetRegistry {
 public:
  enum class RowKind {
    participant,
    label,
    inviteMember,
    transcriptItem,
    sharedWindowsItem,
    transcriptSep,
    itemMessage,
    itemSendTo,
  };
  using Factory = std::function<QWidget*()>;

  // Created on first use from any thread; never destroyed.
  static UiWidgetRegistry* instance();

  // The widget built when a kind's pool has none for the id; without one, a plain QWidget.
  void setFactory(RowKind kind, Factory factory);

  // The oldest idle row of that kind and id, or a new one.
  QWidget* take(RowKind kind, int listId);
  // Keeps `row` idle (hidden, no parent) for the id; the registry owns it until taken again.
  void recycle(RowKind kind, QWidget* row, int listId);
  // Frees every idle row of every kind kept for the id, when its list box goes: the pools hold
  // nothing for a list that is gone, and a later list box of the type makes its rows anew.
  void removeRowsFrom(int listId);
  // Test seam: how many pooled rows wait (read by the pool and list tests).
  int idleCount(RowKind kind, int listId) const;

  // Participant rows are taken from the pool but never handed back (the rows delete theirs).
  QWidget* takeItemParticipantSetting(int listId) { return take(RowKind::participant, listId); }

  QWidget* takeInviteMember(int listId) { return take(RowKind::inviteMember, listId); }
  void recycleInviteMember(QWidget* row, int listId) { recycle(RowKind::inviteMember, row, listId); }
  QWidget* takeTranscriptItem(int listId) { return take(RowKind::transcriptItem, listId); }
  void recycleTranscriptItem(QWidget* row, int listId) { recycle(RowKind::transcriptItem, row, listId); }
  QWidget* takeSharedWindowsItem(int listId) { return take(RowKind::sharedWindowsItem, listId); }
  void recycleSharedWindowsItem(QWidget* row, int listId) { recycle(RowKind::sharedWindowsItem, row, listId); }
  QWidget* takeTranscriptSep(int listId) { return take(RowKind::transcriptSep, listId); }
  void recycleTranscriptSep(QWidget* row, int listId) { recycle(RowKind::transcriptSep, row, listId); }
  QWidget* takeItemMessageUI(int listId) { return take(RowKind::itemMessage, listId); }
  void recycleItemMessageUI(QWidget* row, int listId) { recycle(RowKind::itemMessage, row, listId); }
  QWidget* takeItemSendToUI(int listId) { return take(RowKind::itemSendTo, listId); }
  void recycleItemSendToUI(QWidget* row, int listId) { recycle(RowKind::itemSendTo, row, listId); }

  void setParticipantMap(const ParticipantMap* map) { participantMap = map; }
  std::shared_ptr<ParticipantUI> participantTile(int participantId) const;

 private:
  UiWidgetRegistry() = default;
  static QSize fixedSizeOf(RowKind kind);

  std::map<RowKind, QMap<int, QList<QWidget*>>> pools;
  std::map<RowKind, Factory> factories;
  const ParticipantMap* participantMap = nullptr;
};

}  // namespace kestro_native
