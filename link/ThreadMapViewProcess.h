// CThreadMapViewProcess: the process thread, the link's command thread. It takes the packets
// the receive thread pushes onto m_queue, carries each out against the main window, and pushes
// one reply per command carried out onto the access queue.
//
// The main window is reached only through the slot (CMainWindowSlot): a packet that arrives
// while no window is published, or while the published window is no longer alive, is dropped
// without a reply, as is any letter other than p, q, r, s, t, u.
//
// The payload is untrusted and nothing beyond PayloadLength is ever read:
//   p, s  the path is the UTF-16LE units up to the first zero unit; a payload without one is
//         taken whole (an odd last byte, half a unit, is left out);
//   r     N entries are announced, but only the complete entries the payload holds are applied
//         (an empty payload applies none); the first entry for an address wins.
//
// Threads: constructed, started and stopped on the owner's thread; Run and ExecutePacket on
// the thread (tests call ExecutePacket directly). m_strPacketPath is touched by this thread
// only. The slot and the access queue must outlive the thread; once the access thread has
// stopped, its owner closes the access queue, and a reply queued after that is freed here.

#pragma once

#include <string>

#include "link/BufferList.h"
#include "link/MainWindowSlot.h"
#include "link/MapPacket.h"
#include "link/WorkerThread.h"
#include "platform/Event.h"

class CThreadMapViewProcess : public CWorkerThread {
 public:
  static constexpr DWORD kQueueWaitMs = 10;

  CThreadMapViewProcess(CMainWindowSlot& mainWnd, CBufferList& accessQueue);
  // Packets still queued are freed, never executed.
  ~CThreadMapViewProcess() override;

  void Run() override;
  // Carries out one packet; it stays with the caller.
  void ExecutePacket(const MapPacket& packet);

  const std::u16string& GetPacketPath() const { return m_strPacketPath; }

  CBufferList m_queue;
  CEvent m_hStopEvent;

 private:
  // The reply to the command, or null when it gets none (or memory ran out).
  MapPacketPtr ExecuteCommand(CMainWindowInterface& mainWnd, const MapPacket& packet);
  MapPacketPtr LoadPanelFile(CMainWindowInterface& mainWnd, const MapPacket& packet);
  MapPacketPtr SavePanelFile(CMainWindowInterface& mainWnd, const MapPacket& packet);
  static MapPacketPtr ApplyMemoryValues(CMainWindowInterface& mainWnd, const MapPacket& packet);
  static MapPacketPtr ReportAddresses(CMainWindowInterface& mainWnd);
  // A reply the closed access queue refuses is freed here.
  void QueueReply(MapPacketPtr pReply);

  CMainWindowSlot& m_mainWnd;
  CBufferList& m_accessQueue;
  // The path of the latest p or s packet.
  std::u16string m_strPacketPath;
};
